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
// a fight whose songs were played before. A last row plays every fight in turn with
// one audio front and reports the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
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

// Milliseconds of CPU time this thread has used: on a busy machine a call can wait for
// a core, and this tells the call's own work from that.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Run {
    double longest_wait_ms = 0.0;
    double longest_work_ms = 0.0;  // CPU time of the call with the most
    double start_ms = -1.0;
    int phase_changes = 0;
};

// Starts the warden's fight and plays it through `changes` phase changes: each phase
// song is moved close to its end, and the next phase asked for as the game does from
// beat 24 on.
Run play_fight(Audio& audio, int warden, int changes) {
    Run run;
    auto timed = [&](auto call) {
        const Clock::time_point before = Clock::now();
        const double cpu_before = thread_cpu_ms();
        call();
        run.longest_wait_ms = std::max(run.longest_wait_ms, milliseconds(Clock::now() - before));
        run.longest_work_ms = std::max(run.longest_work_ms, thread_cpu_ms() - cpu_before);
    };
    const std::string key(warden_info(warden).key);
    const Clock::time_point start = Clock::now();
    timed([&] { audio.restart(Theme::fight(warden)); });
    music::SongPlayer& player = audio.player();
    std::string sought;  // the song last moved towards its end
    Clock::time_point next_frame = start;
    while (run.phase_changes < changes && milliseconds(Clock::now() - start) < RUN_LIMIT * 1000.0 * changes) {
        const std::string song = player.playback() ? player.playback()->song : std::string();
        const std::string expected = key + std::to_string(run.phase_changes + 1);
        if (song == key + std::to_string(run.phase_changes + 2)) ++run.phase_changes;
        const float beat = player.current_song_beat().value_or(0.0f);
        const bool next = beat >= NEXT_PHASE_FROM && beat < PHASE_BEATS;
        const auto phase = static_cast<std::uint32_t>(run.phase_changes);
        timed([&] { audio.set_phase(next ? phase + 1 : phase); });
        timed([&] { audio.update(FRAME_SECONDS); });
        if (run.start_ms < 0.0 && !player.is_starting()) run.start_ms = milliseconds(Clock::now() - start);
        if (song == expected && sought != song && player.deadline()) {
            timed([&] { player.seek(*player.deadline() - SEEK_BEFORE_END); });
            sought = song;
        }
        next_frame += std::chrono::microseconds(16'667);
        std::this_thread::sleep_until(next_frame);
    }
    return run;
}

double peak_resident_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The dummy device, or none when SDL cannot open it (the row is then skipped).
std::shared_ptr<music::SoundSystem> device_or_skip(benchmark::State& state) {
    const auto system = dummy_device();
    if (system->has_device()) return system;
    state.SkipWithError("no audio device (SDL's dummy driver)");
    return nullptr;
}

// What a row reports over its runs.
struct Totals {
    double longest_wait_ms = 0.0;
    double longest_work_ms = 0.0;
    double start_ms = 0.0;
    int phase_changes = 0;

    void add(const Run& run) {
        longest_wait_ms = std::max(longest_wait_ms, run.longest_wait_ms);
        longest_work_ms = std::max(longest_work_ms, run.longest_work_ms);
        start_ms += run.start_ms;
        phase_changes += run.phase_changes;
    }
    void report(benchmark::State& state) const {
        state.counters["longest_wait_ms"] = longest_wait_ms;
        state.counters["longest_work_ms"] = longest_work_ms;
        state.counters["phase_changes"] = phase_changes;
    }
};

enum class Mode { Cold, Prepared, Again };

// An audio front with nothing rendered, and, prepared, with the fight's first song
// rendered while the warden's meeting would run (its lines take seconds).
std::unique_ptr<Audio> fresh_audio(const std::shared_ptr<music::SoundSystem>& system, int warden, Mode mode) {
    auto audio = std::make_unique<Audio>(Audio::with(system));
    if (mode != Mode::Prepared) return audio;
    audio->play(Theme{Theme::Kind::Story, 0});
    for (int frame = 0; frame < 120; ++frame) {
        audio->prepare(Theme::fight(warden));
        audio->update(FRAME_SECONDS);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return audio;
}

void FightStartAndPhaseChange(benchmark::State& state, int warden, Mode mode) {
    const auto system = device_or_skip(state);
    if (!system) return;
    Totals totals;
    std::unique_ptr<Audio> kept;
    if (mode == Mode::Again) {
        kept = std::make_unique<Audio>(Audio::with(system));
        play_fight(*kept, warden, 1);
    }
    for (auto _ : state) {
        std::unique_ptr<Audio> fresh;
        if (mode != Mode::Again) {
            state.PauseTiming();
            fresh = fresh_audio(system, warden, mode);
            state.ResumeTiming();
        }
        Audio& audio = mode == Mode::Again ? *kept : *fresh;
        totals.add(play_fight(audio, warden, 1));
        audio.play(Theme::silence());
    }
    totals.report(state);
    state.counters["start_ms"] = totals.start_ms / static_cast<double>(state.iterations());
}

// One audio front through every fight in turn and every phase of each, as a whole
// game would go: what the render cache keeps stays within its budget.
void EveryFightInTurn(benchmark::State& state) {
    const auto system = device_or_skip(state);
    if (!system) return;
    Totals totals;
    for (auto _ : state) {
        Audio audio = Audio::with(system);
        for (int warden = 0; warden < WARDEN_COUNT; ++warden)
            totals.add(play_fight(audio, warden, warden_info(warden).phases - 1));
        audio.play(Theme::silence());
    }
    totals.report(state);
    state.counters["peak_resident_mb"] = peak_resident_mb();
}
BENCHMARK(EveryFightInTurn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
