// An hour of play: the real game (App, host, canvas, audio device) in a 960 x
// 720 window, played by the dodging bot at the controls of every fight in
// turn, the way a person moves between them: NEW GAME, the prologue and each
// meeting skipped after a moment, the fight paused once and resumed, one fight
// a round restarted from the pause menu, a lost fight tried again, the result,
// the epilogue and the credits confirmed, and the next round from the title.
// It plays until the time is up and then to the end of the fight under way.
//
// Prints a line per fight and a line per round (a round: NEW GAME to the
// credits): resident memory, updates a second, how far the battle ran ahead
// of the song heard (mean and largest), the game thread's longest update and
// its longest wait in the music's calls, audio buffers the device asked for
// that were not ready, and frames that took over 33 ms.
//
// Run it under Xvfb, e.g.
//     xvfb-run -s "-screen 0 1280x1024x24" nice build/release/bench/soak/soak --minutes 60
// SDL_AUDIODRIVER is dummy unless set otherwise. Nothing is written to disk.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fight/bot_pilot.hpp"
#include "game/app.hpp"

namespace velorinth {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// A person's pace between menus: a key at most this often, and a screen read
// for this long before it is left.
constexpr double KEY_GAP = 0.25;
constexpr double READ_SECONDS = 1.0;
constexpr double CREDITS_SECONDS = 3.0;
// Seconds into each fight when the player pauses, and how long the pause lasts.
constexpr double PAUSE_AT = 15.0;
constexpr double PAUSE_SECONDS = 1.5;
// The fight of each round that is restarted from the pause menu once.
constexpr int RESTARTED_WARDEN = 2;
constexpr double SLOW_FRAME = 0.033;
constexpr int FIGHTS_PER_ROUND = WARDEN_COUNT;

double resident_mib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::atof(line.c_str() + field.size() + 1) / 1024.0;
    }
    return 0.0;
}

// One fight played, from its first running update to its outcome (or to the
// restart that ended it).
struct FightFigures {
    int round = 0;
    int warden = 0;
    std::string ending;
    double running_seconds = 0.0;  // wall time while the battle ran (not paused)
    long updates = 0;              // host updates while it ran
    double battle_seconds = 0.0;
    double lead_sum = 0.0;
    double lead_largest = 0.0;  // by size, either way
    long lead_samples = 0;
    long slow_frames = 0;
    double longest_update = 0.0;
};

struct RoundFigures {
    int round = 0;
    double seconds = 0.0;
    double resident = 0.0;
    double peak = 0.0;
    int fights = 0;
    int won = 0;
    long slow_frames = 0;
    double longest_update = 0.0;
    double longest_music_wait = 0.0;
    std::uint64_t buffers_missed = 0;
    std::uint64_t buffers_before = 0;  // the count when the round began
};

void print_fight_header() {
    fmt::print("{:>5} {:<13}{:<10}{:>8}{:>10}{:>10}{:>8}{:>11}{:>11}{:>9}{:>11}\n", "round", "fight", "ending",
               "seconds", "updates/s", "battle/s", "locked", "lead mean", "lead most", "slow fr", "update max");
}

void print_fight(const FightFigures& f) {
    const double samples = static_cast<double>(std::max(f.lead_samples, 1L));
    const double seconds = std::max(f.running_seconds, 1e-9);
    const double locked = 100.0 * static_cast<double>(f.lead_samples) / static_cast<double>(std::max(f.updates, 1L));
    fmt::print("{:>5} {:<13}{:<10}{:>8.1f}{:>10.2f}{:>10.2f}{:>7.0f}%{:>9.2f}ms{:>9.2f}ms{:>9}{:>9.1f}ms\n", f.round,
               warden_info(f.warden).name, f.ending, f.running_seconds, static_cast<double>(f.updates) / seconds,
               f.battle_seconds / seconds, locked, 1000.0 * f.lead_sum / samples, 1000.0 * f.lead_largest,
               f.slow_frames, 1000.0 * f.longest_update);
    std::fflush(stdout);
}

void print_round(const RoundFigures& r, std::string_view note) {
    fmt::print(
        "round {}{}: {:.0f} s, {} fights ({} won), resident {:.1f} MiB (peak {:.1f}), slow frames {}, "
        "longest update {:.1f} ms, longest wait on music {:.1f} ms, buffers not ready {}\n",
        r.round, note, r.seconds, r.fights, r.won, r.resident, r.peak, r.slow_frames, 1000.0 * r.longest_update,
        1000.0 * r.longest_music_wait, r.buffers_missed);
    std::fflush(stdout);
}

// The App with a player at its keys and the bot at its fights.
struct SoakApp {
    SoakApp(App game_app, Clock::time_point end_of_play) : app(std::move(game_app)), ends(end_of_play) {}

    App app;
    Clock::time_point ends;
    bool done = false;

    // The player's keys: one tapped (down for one update) at a time.
    std::optional<input::Key> held;
    Clock::time_point last_key{};
    bool held_through_update = false;
    Clock::time_point scene_since{};
    std::size_t scene_index = static_cast<std::size_t>(-1);

    int round = 0;
    RoundFigures round_figures;
    Clock::time_point round_start{};
    std::optional<FightFigures> fight;
    float last_elapsed = 0.0f;  // the fight's battle clock at the last update
    bool paused_this_fight = false;
    bool restarted_this_round = false;
    Clock::time_point last_update{};
    Clock::time_point last_present{};

    // A key pressed now and let go after the game has seen it held through one
    // update: the menus read their directions from the held stick, so a key let
    // go before the update that follows its press would never move them.
    void tap(input::Key key, Clock::time_point now) {
        app.front.controls.key_pressed(key);
        held = key;
        held_through_update = false;
        last_key = now;
    }

    double on_screen(Clock::time_point now) const { return Seconds(now - scene_since).count(); }
    bool may_press(Clock::time_point now) const { return !held && Seconds(now - last_key).count() >= KEY_GAP; }

    void update(float dt) {
        const auto before = Clock::now();
        if (held && held_through_update) {
            app.front.controls.key_released(*held);
            held.reset();
        }
        app.update(dt);
        if (held) held_through_update = true;
        const auto now = Clock::now();
        const double took = Seconds(now - before).count();
        round_figures.longest_update = std::max(round_figures.longest_update, took);
        if (app.game.scene.index() != scene_index) {
            scene_index = app.game.scene.index();
            scene_since = now;
        }
        measure_fight(now, took);
        if (!done) play(now);
        last_update = now;
    }

    void measure_fight(Clock::time_point now, double took) {
        const auto* scene = std::get_if<scene::Fight>(&app.game.scene);
        if (!fight) return;
        if (scene == nullptr || scene->battle.outcome != Outcome::Fighting) {
            end_fight(scene == nullptr ? "left" : scene->battle.outcome == Outcome::Won ? "won" : "lost", now);
            return;
        }
        // Restarted from the pause menu: a new battle in the same scene.
        if (scene->battle.elapsed < last_elapsed) {
            end_fight("restarted", now);
            return;
        }
        last_elapsed = scene->battle.elapsed;
        if (scene->mode != PauseMode::Running) return;
        fight->running_seconds += Seconds(now - last_update).count();
        ++fight->updates;
        fight->battle_seconds = scene->battle.elapsed;
        fight->longest_update = std::max(fight->longest_update, took);
        // The battle's lead over the song as heard now (less the offset),
        // while the beat lock follows the music; the updates it let go
        // (music not heard, or too far off to follow) are counted.
        const std::optional<double> heard = app.game.audio.player().heard_at(std::chrono::steady_clock::now());
        if (app.beat_lock.audio_ahead && heard) {
            const double phase = static_cast<double>(PHASE_BEATS) * scene->battle.seconds_per_beat();
            const double lead = battle_lead(scene->battle.elapsed, *heard - app.beat_lock.offset, phase);
            fight->lead_sum += lead;
            fight->lead_largest = std::max(fight->lead_largest, std::abs(lead));
            ++fight->lead_samples;
        }
    }

    void begin_fight(const scene::Fight& scene) {
        fight = FightFigures{};
        fight->round = round;
        fight->warden = scene.battle.warden;
        last_elapsed = 0.0f;
        paused_this_fight = false;
    }

    void end_fight(const std::string& ending, Clock::time_point now) {
        fight->ending = ending;
        print_fight(*fight);
        ++round_figures.fights;
        round_figures.won += ending == "won";
        fight.reset();
        if (now >= ends && !done) {
            done = true;
            end_round(now, " (the time was up)");
        }
    }

    // The player's next move on the screen in front of them.
    void play(Clock::time_point now) {
        Game& game = app.game;
        if (const auto* s = std::get_if<scene::Fight>(&game.scene)) {
            if (!fight && s->battle.outcome == Outcome::Fighting) begin_fight(*s);
            fight_keys(*s, now);
            return;
        }
        if (!may_press(now)) return;
        const double seen = on_screen(now);
        std::visit(SceneVisitor{
                       [&](const scene::Title& s) {
                           if (seen < READ_SECONDS) return;
                           const std::vector<TitleItem> items = game.title_items();
                           const auto at = std::find(items.begin(), items.end(), TitleItem::NewGame) - items.begin();
                           if (static_cast<std::ptrdiff_t>(s.selection) != at) {
                               tap(input::Key::ArrowDown, now);
                               return;
                           }
                           begin_round(now);
                           tap(input::Key::Enter, now);
                       },
                       [&](const scene::Story&) {
                           if (seen >= READ_SECONDS) tap(input::Key::Tab, now);
                       },
                       [&](const scene::Chapters&) {
                           if (seen >= READ_SECONDS) tap(input::Key::Enter, now);
                       },
                       [&](const scene::Result&) {
                           if (seen >= READ_SECONDS + RESULT_GUARD) tap(input::Key::Enter, now);
                       },
                       [&](const scene::Defeat& s) {
                           // TRY AGAIN is the first entry and the one selected.
                           if (seen >= READ_SECONDS + DEFEAT_GUARD && s.selection == 0) tap(input::Key::Enter, now);
                       },
                       [&](const scene::Credits&) {
                           if (seen >= CREDITS_SECONDS) {
                               tap(input::Key::Enter, now);
                               end_round(now, "");
                           }
                       },
                       [&](const auto&) {
                           if (seen >= READ_SECONDS) tap(input::Key::Escape, now);
                       },
                   },
                   game.scene);
    }

    // Pauses once a fight, reads the menu and resumes; once a round restarts
    // the fight from the pause menu instead.
    void fight_keys(const scene::Fight& s, Clock::time_point now) {
        if (!may_press(now) || !fight) return;
        if (s.mode == PauseMode::Running) {
            if (!paused_this_fight && s.battle.outcome == Outcome::Fighting && fight->running_seconds >= PAUSE_AT) {
                paused_this_fight = true;
                tap(input::Key::Escape, now);
            }
            return;
        }
        if (s.mode != PauseMode::Menu || Seconds(now - last_key).count() < PAUSE_SECONDS) return;
        const bool restart = !restarted_this_round && s.battle.warden == RESTARTED_WARDEN;
        const auto wanted = static_cast<std::size_t>(restart ? PauseItem::RestartFight : PauseItem::Resume);
        if (s.pause_cursor != wanted) {
            tap(input::Key::ArrowDown, now);
            return;
        }
        if (restart) restarted_this_round = true;
        tap(input::Key::Enter, now);
    }

    void begin_round(Clock::time_point now) {
        ++round;
        round_figures = RoundFigures{};
        round_figures.round = round;
        round_start = now;
        restarted_this_round = false;
        round_figures.buffers_before = Audio::buffers_not_ready();
        app.game.audio.longest_music_call = 0.0;
    }

    void end_round(Clock::time_point now, std::string_view note) {
        round_figures.seconds = Seconds(now - round_start).count();
        round_figures.resident = resident_mib("VmRSS");
        round_figures.peak = resident_mib("VmHWM");
        round_figures.longest_music_wait = app.game.audio.longest_music_call;
        round_figures.buffers_missed = Audio::buffers_not_ready() - round_figures.buffers_before;
        print_round(round_figures, note);
    }

    void render(canvas::Canvas& canvas) { app.render(canvas); }
    void present(canvas::Canvas& canvas, host::WindowData& window) {
        app.present(canvas, window);
        const auto now = Clock::now();
        if (last_present != Clock::time_point{} && Seconds(now - last_present).count() > SLOW_FRAME) {
            ++round_figures.slow_frames;
            if (fight) ++fight->slow_frames;
        }
        last_present = now;
    }
    void input(host::WindowId id, const host::WindowEvent& event, host::EventLoop& loop, AppWindows& windows) {
        app.input(id, event, loop, windows);
        if (done) loop.exit();
    }
};

// The game as the desktop program makes it, but writing nothing to disk,
// with the bot at the controls of every fight.
App soak_app() {
    Game game = Game::create(Save{}, Audio::create(), false);
    game.pilot = [pilot = bot::Pilot::with(bot::default_style())](const Battle& battle, const FrameInput&) mutable {
        return pilot.next(battle);
    };
    return App::with(std::move(game), Input::with(input::Controls::create()));
}

}  // namespace
}  // namespace velorinth

int main(int argc, char** argv) {
    using namespace velorinth;
    double minutes = 60.0;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--minutes" && i + 1 < argc) {
            minutes = std::atof(argv[++i]);
        } else {
            std::fputs("usage: soak [--minutes N]\n", stderr);
            return 2;
        }
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "soak: %s\n", SDL_GetError());
        return 1;
    }
    auto loop = host::EventLoop::create();
    if (!loop) {
        std::fprintf(stderr, "soak: %s\n", loop.error().message().c_str());
        return 1;
    }
    fmt::print("Soak: {:.0f} minutes in a 960 x 720 window, audio driver {}\n", minutes,
               std::getenv("SDL_AUDIODRIVER"));
    print_fight_header();
    const auto ends = Clock::now() + std::chrono::duration_cast<Clock::duration>(Seconds(minutes * 60.0));
    host::run<canvas::Canvas>(SoakApp(soak_app(), ends), std::move(*loop), 60,
                              host::window_factory<canvas::Canvas>(build_window_canvas));
    return 0;
}
