// The game in a real window, for the figures the frame loop is held to: how
// long until the title's first frame is shown; over a whole fight the
// updates and frames per second, how far the battle strays from the song the
// player hears (with and without an audio offset), and the resident memory
// afterwards; how a fight starts against its song; and how the battle comes
// back onto the song after a hitch. The real App, host, canvas and audio
// device run; the player stands still. The heard position is the song
// player's own reading at the moment of each update (`heard_at`).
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
#include <functional>
#include <string>
#include <thread>

#include <SDL.h>

#include "game/app.hpp"
#include "game/story.hpp"

namespace velorinth {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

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
    double heard_lead_sum = 0.0;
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
        const std::optional<double> heard = player.heard_at(std::chrono::steady_clock::now());
        if (scene->mode == PauseMode::Running && player.is_playing() && heard && scene->battle.elapsed > 0.0f) {
            const double phase = static_cast<double>(PHASE_BEATS) * scene->battle.seconds_per_beat();
            // Over the heard song, and over where the lock aims (the heard song less the offset).
            figures->heard_lead_sum += battle_lead(scene->battle.elapsed, *heard, phase);
            const double lead = battle_lead(scene->battle.elapsed, *heard - app.beat_lock.offset, phase);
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
// window state.range(2) pixels wide (0: as the window opens, 960 x 720), with
// an audio offset of state.range(3) ms. A small window shows the pacing and
// the lock where the software renderer cannot draw the full size at 60
// frames a second. lead_* is the battle's lead over where the lock aims (the
// heard song less the offset), heard_lead_mean_ms its lead over the heard song.
void FightInAWindow(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) {
        figures = Figures{};
        figures.start = Clock::now();
        App app = quiet_player_app(true);
        app.beat_lock.offset = static_cast<double>(state.range(3)) / 1000.0;
        app.game.start_fight(static_cast<int>(state.range(0)));
        // Nobody steers: hit points enough to last the whole song, so the
        // lead is measured over all of it.
        std::get<scene::Fight>(app.game.scene).battle.hp = 1'000'000;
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
    state.counters["heard_lead_mean_ms"] = 1000.0 * figures.heard_lead_sum / samples;
    state.counters["lead_abs_mean_ms"] = 1000.0 * figures.lead_abs_sum / samples;
    state.counters["lead_max_ms"] = 1000.0 * figures.lead_max;
    state.counters["within_a_frame"] = static_cast<double>(figures.within_a_frame) / samples;
    state.counters["rss_MiB"] = resident_kib("VmRSS") / 1024.0;
    state.counters["peak_rss_MiB"] = resident_kib("VmHWM") / 1024.0;
}
// Mara's fight is the longest of the six: 96 beats at 92 a minute, 63 s.
BENCHMARK(FightInAWindow)
    ->Args({5, 70, 0, 0})
    ->Args({5, 70, 320, 0})
    ->Args({5, 70, 320, 200})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The App in a window, driven frame by frame by a script that may press keys
// and watch the game; the loop ends when the script says so.
struct ScriptedApp {
    explicit ScriptedApp(App watched) : app(std::move(watched)) {}

    App app;
    std::function<bool(ScriptedApp&)> script;  // before each update; true ends the loop
    long frame = 0;
    bool done = false;

    std::vector<input::Key> pressed;

    void update(float dt) {
        if (!done) done = script(*this);
        app.update(dt);
        // A press lasts one frame: a held direction would repeat in a menu.
        for (input::Key key : pressed)
            app.front.controls.key_released(key);
        pressed.clear();
        ++frame;
    }
    void render(canvas::Canvas& canvas) { app.render(canvas); }
    void present(canvas::Canvas& canvas, host::WindowData& window) {
        app.present(canvas, window);
        if (on_present) on_present(*this);
    }
    void input(host::WindowId id, const host::WindowEvent& event, host::EventLoop& loop, AppWindows& windows) {
        if (window_width > 0) {
            if (const auto found = windows.find(id); found != windows.end()) {
                SDL_SetWindowSize(found->second.data.window(), window_width, window_width * 3 / 4);
                window_width = 0;
            }
        }
        app.input(id, event, loop, windows);
        if (done) loop.exit();
    }
    // Resize the window to this width (and 3/4 of it high) first; 0 keeps it.
    // The software renderer draws a small window at 60 frames a second where
    // it cannot the full size, and a held or doubled frame is then the lock's.
    int window_width = 0;
    // After each frame shown, if set.
    std::function<void(ScriptedApp&)> on_present;
    // Presses a key for this frame.
    void tap(input::Key key) {
        app.front.controls.key_pressed(key);
        pressed.push_back(key);
    }
    const scene::Fight* fight() const { return std::get_if<scene::Fight>(&app.game.scene); }
    std::optional<double> heard() { return app.game.audio.player().heard_at(std::chrono::steady_clock::now()); }
};

bool run_scripted(benchmark::State& state, ScriptedApp app) {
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

// How a fight starts, watched from the fight scene's first frame: frames to
// the battle's first step, the first step against the song's first heard
// frame, frames the battle is held in its first two seconds once it has
// stepped, and the songs rendered meanwhile. Frames here are updates; a
// frame the player sees held is one shown with the battle where the last one
// shown left it (a machine that cannot draw 60 frames a second runs two
// updates for some frames, the battle taking two steps in the first and
// holding in the second, which is no held picture). A device that plays
// slower than the real rate (SDL's dummy driver sleeps whole milliseconds per
// buffer) makes the lock hold an update now and then to follow the song; the
// row reports the device's rate over the two seconds and the holds that rate
// alone asks for, so that a hold the start caused stands out.
struct StartWatch {
    std::optional<long> scene_frame;
    std::optional<long> heard_frame;
    std::optional<long> step_frame;
    long held = 0;
    long shown_held = 0;
    long shown = 0;
    std::optional<float> last_shown;
    std::size_t renders_before = 0;
    std::size_t renders = 0;
    bool finished = false;

    // Called every frame once the fight to watch has started; true after two seconds.
    bool watch(ScriptedApp& run) {
        const scene::Fight* fight = run.fight();
        if (fight == nullptr) return false;
        music::SongPlayer& player = run.app.game.audio.player();
        if (!scene_frame) {
            scene_frame = run.frame;
            renders_before = player.renders().renders_started();
        }
        if (!heard_frame && run.heard().value_or(0.0) > 0.0) heard_frame = run.frame;
        const float elapsed = fight->battle.elapsed;
        if (!step_frame && elapsed > 0.0f) {
            step_frame = run.frame - 1;  // the step was taken in the last update
            rate_from = {Clock::now(), run.heard().value_or(0.0)};
        }
        if (step_frame && run.frame - 1 > *step_frame && elapsed == last_elapsed) ++held;
        last_elapsed = elapsed;
        if (run.frame - *scene_frame >= 120) {
            renders = player.renders().renders_started() - renders_before;
            finished = true;
            if (rate_from) {
                const double wall = Seconds(Clock::now() - rate_from->first).count();
                device_rate = (run.heard().value_or(0.0) - rate_from->second) / wall;
                drift_updates = std::max(0.0, 1.0 - device_rate) * wall * 60.0;
            }
        }
        return finished;
    }
    float last_elapsed = 0.0f;
    // The steady clock and the heard position at the first step; the song's
    // seconds heard per second from there, and the updates a lock following
    // it must hold (none on a device that keeps time).
    std::optional<std::pair<Clock::time_point, double>> rate_from;
    double device_rate = 0.0;
    double drift_updates = 0.0;

    // Called after each frame shown.
    void shown_frame(ScriptedApp& run) {
        const scene::Fight* fight = run.fight();
        if (finished || fight == nullptr || !step_frame) return;
        const float elapsed = fight->battle.elapsed;
        if (last_shown) {
            ++shown;
            shown_held += elapsed == *last_shown;
        }
        last_shown = elapsed;
    }
};

enum class StartCase : int { Prepared, SkippedMeeting, Retry, ComposerRetry };

// A fight's start, by state.range(0), in a window state.range(1) pixels wide: after the warden's meeting lines ran
// two seconds ("prepared"), after they were skipped at once, and a RESTART
// FIGHT from the pause menu three seconds into Mara's and The Composer's
// fights (the Composer's six songs are more than the render cache keeps).
void FightStart(benchmark::State& state) {
    const auto which = static_cast<StartCase>(state.range(0));
    const int warden = which == StartCase::ComposerRetry ? COMPOSER : 5;
    StartWatch watch;
    for (auto _ : state) {
        watch = StartWatch{};
        ScriptedApp run(quiet_player_app(true));
        run.window_width = static_cast<int>(state.range(1));
        run.app.game.scene = scene::Story{.lines = meeting_lines(warden), .kind = StoryKind::Meeting, .warden = warden};
        const long skip_at = which == StartCase::SkippedMeeting ? 1 : 120;
        std::optional<long> fight_from;
        run.script = [&](ScriptedApp& r) {
            if (r.frame == skip_at) r.tap(input::Key::Tab);
            if (!fight_from && r.fight()) fight_from = r.frame;
            const bool retry = which == StartCase::Retry || which == StartCase::ComposerRetry;
            if (!retry) return fight_from ? watch.watch(r) : false;
            // Three seconds in: the pause menu, down to RESTART FIGHT, confirm.
            if (!fight_from) return false;
            const long in = r.frame - *fight_from;
            if (in == 180) r.tap(input::Key::Escape);
            if (in == 184) r.tap(input::Key::ArrowDown);
            if (in == 188) r.tap(input::Key::Enter);
            return in > 188 ? watch.watch(r) : false;
        };
        run.on_present = [&](ScriptedApp& r) {
            const bool retry = which == StartCase::Retry || which == StartCase::ComposerRetry;
            if (fight_from && (!retry || r.frame - *fight_from > 188)) watch.shown_frame(r);
        };
        if (!run_scripted(state, std::move(run))) return;
    }
    if (!watch.finished || !watch.step_frame || !watch.heard_frame) {
        state.SkipWithError("the fight never started against its song");
        return;
    }
    state.counters["frames_to_first_step"] = static_cast<double>(*watch.step_frame - *watch.scene_frame);
    state.counters["first_step_after_heard"] = static_cast<double>(*watch.step_frame - *watch.heard_frame);
    state.counters["heard_after_frames"] = static_cast<double>(*watch.heard_frame - *watch.scene_frame);
    state.counters["held_updates"] = static_cast<double>(watch.held);
    state.counters["held_frames_shown"] = static_cast<double>(watch.shown_held);
    state.counters["frames_shown"] = static_cast<double>(watch.shown);
    state.counters["renders"] = static_cast<double>(watch.renders);
    state.counters["device_rate"] = watch.device_rate;
    state.counters["drift_updates"] = watch.drift_updates;
}
BENCHMARK(FightStart)
    ->ArgNames({"case", "width"})
    ->Args({static_cast<int>(StartCase::Prepared), 320})
    ->Args({static_cast<int>(StartCase::SkippedMeeting), 320})
    ->Args({static_cast<int>(StartCase::Retry), 320})
    ->Args({static_cast<int>(StartCase::ComposerRetry), 320})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A hitch of state.range(0) ms five seconds into Mara's fight, in a window state.range(1) pixels wide (one update that
// takes that long, as a stalled frame would): the battle's largest lead over
// the heard song in the second after it, how long until it is back within half
// a frame, and its largest lead once back.
void Hitch(benchmark::State& state) {
    const auto hitch = std::chrono::milliseconds(state.range(0));
    double lead_max = -1.0;
    double lead_min = 1.0;
    std::optional<double> back_after;
    double lead_max_once_back = -1.0;
    for (auto _ : state) {
        ScriptedApp run(quiet_player_app(true));
        run.window_width = static_cast<int>(state.range(1));
        std::optional<Clock::time_point> resumed;
        lead_max = -1.0;
        lead_min = 1.0;
        back_after.reset();
        lead_max_once_back = -1.0;
        run.script = [&](ScriptedApp& r) {
            // The fight starts once the window is up and drawing: its first
            // frames (context, shaders, font) would be a hitch of their own.
            if (r.frame < 60) return false;
            if (r.frame == 60) r.app.game.start_fight(5);
            const scene::Fight* fight = r.fight();
            if (fight == nullptr) return true;
            if (!resumed && fight->battle.elapsed >= 5.0f) {
                std::this_thread::sleep_for(hitch);
                resumed = Clock::now();
                return false;
            }
            if (!resumed) return false;
            const double since = std::chrono::duration<double>(Clock::now() - *resumed).count();
            const double phase = static_cast<double>(PHASE_BEATS) * fight->battle.seconds_per_beat();
            // The lead the last update left (this runs before the next).
            const double lead = battle_lead(fight->battle.elapsed, r.heard().value_or(0.0), phase);
            lead_max = std::max(lead_max, lead);
            lead_min = std::min(lead_min, lead);
            if (!back_after && std::abs(lead) <= LOCK_TOLERANCE) back_after = since;
            if (back_after) lead_max_once_back = std::max(lead_max_once_back, lead);
            return since > 1.5;
        };
        if (!run_scripted(state, std::move(run))) return;
    }
    state.counters["lead_max_ms"] = 1000.0 * lead_max;
    state.counters["lead_min_ms"] = 1000.0 * lead_min;
    state.counters["back_within_half_frame_ms"] = back_after ? 1000.0 * *back_after : -1.0;
    state.counters["lead_max_once_back_ms"] = 1000.0 * lead_max_once_back;
}
BENCHMARK(Hitch)
    ->ArgNames({"ms", "width"})
    ->Args({100, 320})
    ->Args({250, 320})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velorinth
