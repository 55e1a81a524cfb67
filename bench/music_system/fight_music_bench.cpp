// A fight's music on the real song player and SDL's dummy audio device, driven as
// the game drives it: the fight starts (`Audio::restart`), frames follow at 60 a
// second in real time with the game's "phase" rule, and the song moves to the next
// phase at the end of its loop (the player seeks close to that end, so a run takes
// seconds rather than a whole phase). Reported: the longest time one call of the
// game thread into the audio front took (the game thread's wait on music), how long
// the first song took to sound, and whether the phase change happened.
//
// Modes: "cold" is a fresh audio front with nothing rendered; "prepared" renders the
// first song while the warden's meeting would run, as the game does; "again" restarts
// a fight whose songs were played before.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fight/warden.hpp"
#include "game/audio.hpp"

namespace velorinth {
namespace {

using Clock = std::chrono::steady_clock;

constexpr float FRAME_SECONDS = 1.0f / 60.0f;
// How long before the end of the first song the player is moved to, and how long a
// run may last at most.
constexpr double SEEK_BEFORE_END = 1.5;
constexpr double RUN_LIMIT = 12.0;
// Beats a phase lasts, and the beat from which the game asks for the next phase.
constexpr float PHASE_BEATS = 32.0f;
constexpr float NEXT_PHASE_FROM = 24.0f;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::shared_ptr<music::SoundSystem> dummy_device() {
    static const std::shared_ptr<music::SoundSystem> system = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return std::make_shared<music::SoundSystem>(music::SoundSystem::create());
    }();
    return system;
}

struct Run {
    double longest_wait_ms = 0.0;
    double start_ms = -1.0;
    bool changed_phase = false;
};

Run fight_start_and_phase_change(Audio& audio, int warden) {
    Run run;
    auto timed = [&](auto call) {
        const Clock::time_point before = Clock::now();
        call();
        run.longest_wait_ms = std::max(run.longest_wait_ms, milliseconds(Clock::now() - before));
    };
    const std::string second_song = std::string(warden_info(warden).key) + "2";
    const Clock::time_point start = Clock::now();
    timed([&] { audio.restart(Theme::fight(warden)); });
    music::SongPlayer& player = audio.player();
    bool sought = false;
    Clock::time_point next_frame = start;
    while (milliseconds(Clock::now() - start) < RUN_LIMIT * 1000.0) {
        // The game's rule: the next phase is asked for from beat 24 of the phase on.
        const float beat = player.current_song_beat().value_or(0.0f);
        const bool next = beat >= NEXT_PHASE_FROM && beat < PHASE_BEATS;
        timed([&] { audio.set_phase(next || run.changed_phase ? 1 : 0); });
        timed([&] { audio.update(FRAME_SECONDS); });
        if (run.start_ms < 0.0 && !player.is_starting()) run.start_ms = milliseconds(Clock::now() - start);
        if (!sought && run.start_ms >= 0.0 && player.deadline()) {
            timed([&] { player.seek(*player.deadline() - SEEK_BEFORE_END); });
            sought = true;
        }
        if (player.playback() && player.playback()->song == second_song) {
            if (!run.changed_phase) next_frame = Clock::now();
            run.changed_phase = true;
            break;
        }
        next_frame += std::chrono::microseconds(16'667);
        std::this_thread::sleep_until(next_frame);
    }
    return run;
}

enum class Mode { Cold, Prepared, Again };

void FightStartAndPhaseChange(benchmark::State& state, int warden, Mode mode) {
    const auto system = dummy_device();
    if (!system->has_device()) {
        state.SkipWithError("no audio device (SDL's dummy driver)");
        return;
    }
    double longest = 0.0;
    double start_total = 0.0;
    bool every_change = true;
    std::unique_ptr<Audio> kept;
    if (mode == Mode::Again) {
        kept = std::make_unique<Audio>(Audio::with(system));
        fight_start_and_phase_change(*kept, warden);
    }
    for (auto _ : state) {
        std::unique_ptr<Audio> fresh;
        if (mode != Mode::Again) {
            state.PauseTiming();
            fresh = std::make_unique<Audio>(Audio::with(system));
            if (mode == Mode::Prepared) {
                // The meeting's lines take seconds; the render takes far less.
                fresh->play(Theme{Theme::Kind::Story, 0});
                for (int frame = 0; frame < 120; ++frame) {
                    fresh->prepare(Theme::fight(warden));
                    fresh->update(FRAME_SECONDS);
                    std::this_thread::sleep_for(std::chrono::milliseconds(16));
                }
            }
            state.ResumeTiming();
        }
        Audio& audio = mode == Mode::Again ? *kept : *fresh;
        const Run run = fight_start_and_phase_change(audio, warden);
        longest = std::max(longest, run.longest_wait_ms);
        start_total += run.start_ms;
        every_change = every_change && run.changed_phase;
        audio.play(Theme::silence());
    }
    state.counters["longest_wait_ms"] = longest;
    state.counters["start_ms"] = start_total / static_cast<double>(state.iterations());
    state.counters["phase_changed"] = every_change ? 1.0 : 0.0;
}

const bool FIGHT_ROWS = [] {
    const std::pair<const char*, Mode> modes[] = {
        {"cold", Mode::Cold}, {"prepared", Mode::Prepared}, {"again", Mode::Again}};
    for (int warden : {5, 2, 6}) {
        for (const auto& [label, mode] : modes) {
            const std::string name = "FightStartAndPhaseChange/" + std::string(warden_info(warden).key) + "/" + label;
            benchmark::RegisterBenchmark(name.c_str(), FightStartAndPhaseChange, warden, mode)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2)
                ->UseRealTime();
        }
    }
    return true;
}();

}  // namespace
}  // namespace velorinth
