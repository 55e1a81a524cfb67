// The game in a real window, for the figures the frame loop is held to: how
// long until the title's first frame is shown, and over a whole fight the
// updates and frames per second, how far the battle strays from the song the
// player hears, and the resident memory afterwards. The real App, host,
// canvas and audio device run; the player stands still.
//
// Needs a display: on a machine without one, run it under xvfb-run, e.g.
//     xvfb-run -s "-screen 0 1280x1024x24" scripts/bench app_bench
// With SDL_AUDIODRIVER=dummy the "heard" song runs on SDL's dummy device,
// whose clock is SDL_Delay's and not the wall clock's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include <SDL.h>

#include "game/app.hpp"

namespace velorinth {
namespace {

using Clock = std::chrono::steady_clock;

// Kibibytes of the process's resident set now ("VmRSS") or at its peak ("VmHWM").
double resident_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1);
    }
    return 0.0;
}

struct Figures {
    Clock::time_point start{};
    std::optional<Clock::time_point> first_frame{};
    std::optional<Clock::time_point> fight_start{};  // the first update of the fight
    Clock::time_point fight_end{};
    long updates = 0;  // host updates during the fight
    long frames = 0;   // frames presented during the fight
    double lead_sum = 0.0;
    double lead_abs_sum = 0.0;
    double lead_max = 0.0;
    long within_a_frame = 0;
    long lead_samples = 0;
    double battle_seconds = 0.0;
    bool done = false;
};

// The App, watched: stops the loop once it has seen what it came for.
struct WatchedApp {
    App app;
    Figures* figures;
    bool fight = false;  // measure a fight (else only the first frame)
    double limit_seconds = 0.0;
    int window_width = 0;  // resize the window to this width (and 3/4 of it high) first; 0 keeps it

    void update(float dt) {
        app.update(dt);
        if (!fight || figures->done) return;
        const auto* scene = std::get_if<scene::Fight>(&app.game.scene);
        const auto now = Clock::now();
        if (scene == nullptr || scene->battle.outcome != Outcome::Fighting ||
            (figures->fight_start && now - *figures->fight_start > std::chrono::duration<double>(limit_seconds))) {
            figures->done = true;
            figures->fight_end = now;
            return;
        }
        if (!figures->fight_start) figures->fight_start = now;
        ++figures->updates;
        figures->battle_seconds = scene->battle.elapsed;
        const music::SongPlayer& player = app.game.audio.player();
        if (scene->mode == PauseMode::Running && player.is_playing()) {
            const double phase = static_cast<double>(PHASE_BEATS) * scene->battle.seconds_per_beat();
            const double lead = battle_lead(scene->battle.elapsed, player.position(), phase);
            figures->lead_sum += lead;
            figures->lead_abs_sum += std::abs(lead);
            figures->lead_max = std::max(figures->lead_max, std::abs(lead));
            figures->within_a_frame += std::abs(lead) <= 1.0 / 60.0;
            ++figures->lead_samples;
        }
    }
    void render(canvas::Canvas& canvas) { app.render(canvas); }
    void present(canvas::Canvas& canvas, host::WindowData& window) {
        app.present(canvas, window);
        if (!figures->first_frame) figures->first_frame = Clock::now();
        if (figures->fight_start && !figures->done) ++figures->frames;
    }
    void input(host::WindowId id, const host::WindowEvent& event, host::EventLoop& loop, AppWindows& windows) {
        if (window_width > 0) {
            if (const auto found = windows.find(id); found != windows.end()) {
                SDL_SetWindowSize(found->second.data.window(), window_width, window_width * 3 / 4);
                window_width = 0;
            }
        }
        app.input(id, event, loop, windows);
        if (figures->done || (!fight && figures->first_frame)) loop.exit();
    }
};

// SDL's video brought up for the whole program: the window system cannot be
// started a second time in one process once it was shut down (the game never
// does), and each benchmark run creates an event loop of its own.
bool keep_video_up() {
    static const bool up = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    return up;
}

// The settings' defaults, nothing written to disk; with `sturdy`, on GENTLE
// with every other room beaten, so that a player who stands still lasts as
// long as the song does (or close to it).
App quiet_player_app(bool sturdy = false) {
    Save save;
    if (sturdy) {
        save.difficulty = Difficulty::Gentle;
        save.ranks.fill(3);
    }
    return App::with(Game::create(save, Audio::create(), false), Input::with(input::Controls::create()));
}

// Runs the watched app in a window until it stops the loop; false, with the
// benchmark skipped, when no event loop opens.
bool run_in_window(benchmark::State& state, WatchedApp app) {
    keep_video_up();
    auto loop = host::EventLoop::create();
    if (!loop) {
        state.SkipWithError(loop.error().message().c_str());
        return false;
    }
    host::run<canvas::Canvas>(std::move(app), std::move(*loop), 60,
                              host::window_factory<canvas::Canvas>(build_window_canvas));
    return true;
}

// From the event loop's start to the title's first frame on the screen: the
// window, its GL context, the canvas and font, and the title's music.
void TitleFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        Figures figures;
        figures.start = Clock::now();
        if (!run_in_window(state, WatchedApp{quiet_player_app(), &figures, false, 0.0, 0})) return;
        if (!figures.first_frame) {
            state.SkipWithError("no frame was shown");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*figures.first_frame - figures.start).count());
    }
}
BENCHMARK(TitleFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One fight of warden state.range(0), at most state.range(1) seconds, in a
// window state.range(2) pixels wide (0: as the window opens, 960 x 720). A
// small window shows the pacing and the lock where the software renderer
// cannot draw the full size at 60 frames a second.
void FightInAWindow(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) {
        figures = Figures{};
        figures.start = Clock::now();
        App app = quiet_player_app(true);
        app.game.start_fight(static_cast<int>(state.range(0)));
        if (!run_in_window(state, WatchedApp{std::move(app), &figures, true, static_cast<double>(state.range(1)),
                                             static_cast<int>(state.range(2))}))
            return;
    }
    if (!figures.fight_start) {
        state.SkipWithError("the fight never ran");
        return;
    }
    const double seconds = std::chrono::duration<double>(figures.fight_end - *figures.fight_start).count();
    state.counters["fight_s"] = seconds;
    state.counters["battle_s"] = figures.battle_seconds;
    state.counters["updates_per_s"] = static_cast<double>(figures.updates) / seconds;
    state.counters["frames_per_s"] = static_cast<double>(figures.frames) / seconds;
    const auto samples = static_cast<double>(std::max(figures.lead_samples, 1L));
    state.counters["lead_mean_ms"] = 1000.0 * figures.lead_sum / samples;
    state.counters["lead_abs_mean_ms"] = 1000.0 * figures.lead_abs_sum / samples;
    state.counters["lead_max_ms"] = 1000.0 * figures.lead_max;
    state.counters["within_a_frame"] = static_cast<double>(figures.within_a_frame) / samples;
    state.counters["rss_MiB"] = resident_kib("VmRSS") / 1024.0;
    state.counters["peak_rss_MiB"] = resident_kib("VmHWM") / 1024.0;
}
// Mara's fight is the longest of the six: 96 beats at 92 a minute, 63 s.
BENCHMARK(FightInAWindow)->Args({5, 70, 0})->Args({5, 70, 320})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace velorinth
