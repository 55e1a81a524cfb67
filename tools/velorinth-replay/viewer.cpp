// The replay viewer: stepping, seeking, the footer and the window's events.
#include "viewer.hpp"

#include <SDL.h>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <cmath>

#include "draw/palette.hpp"
#include "fight/score_reader.hpp"
#include "input/key.hpp"

namespace velorinth::replay_tool {

namespace {

// Plays a replay by driving a real Game with recorded input. The host calls update, which turns
// the speed into whole steps; each step moves the shared cursor on and then updates the game,
// whose pilot reads its input from that same cursor. Seeking leaves the game out: it re-simulates
// from a snapshot, then replaces the cursor and the fight scene together and restarts the music to
// match. Cursor, battle and snapshots must therefore always agree on the step.
constexpr int UPDATES_PER_SECOND = 60;

// Drops the fraction and holds negative times at zero: 75.9 seconds gives "1:15".
std::string clock_text(double seconds) {
    const auto whole = static_cast<long>(std::max(seconds, 0.0));
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string speed_text(float speed) {
    return speed == 0.5f ? "x0.5" : speed == 2.0f ? "x2" : "x1";
}

}  // namespace

Viewer Viewer::create(replay::Replay replay, std::span<const Sheet> sheets, Audio audio, float speed) {
    Viewer viewer;
    // Has to be taken before the next line moves the replay away.
    const replay::Cursor start = replay::Cursor::start(replay);
    viewer.steering = std::make_shared<Steering>(Steering{std::move(replay), start});
    viewer.sheets = sheets;
    viewer.speed = speed;
    // The player's volumes and shake, read and never written.
    viewer.game = Game::create(Save::load(), std::move(audio), false);
    // The pilot holds the shared Steering rather than the viewer's address, because the viewer is
    // moved into the host after this and a pointer to it would dangle.
    viewer.game.pilot = [steering = viewer.steering](const Battle&, const FrameInput&) {
        return steering->cursor.input;
    };
    const replay::Playback first = replay::Playback::start(viewer.replay(), sheets);
    // The snapshot at step 0 goes in at once: seek_to subtracts one from the list's size and needs
    // it never to be empty.
    viewer.snapshots.push_back(first);
    viewer.game.scene = scene::Fight{.battle = first.battle};
    viewer.restart_music();
    return viewer;
}

const Battle& Viewer::battle() const {
    return std::get<scene::Fight>(game.scene).battle;
}

bool Viewer::step_once() {
    Steering& s = *steering;
    if (s.cursor.finished(s.replay)) return false;
    s.cursor.next(s.replay);
    // The pilot reads the cursor's input during this call, so the cursor must already have moved
    // on. Swapping the two would play every input one update late.
    game.update(FrameInput{}, s.cursor.dt);
    if (s.cursor.step % SNAPSHOT_STEPS == 0) keep_snapshot(battle());
    return true;
}

bool Viewer::hold_end(float dt) {
    const auto& fight = std::get<scene::Fight>(game.scene);
    const float hold = fight.battle.outcome == Outcome::Won ? WON_HOLD : LOST_HOLD;
    // The game would leave the fight for its result at the hold's end: stop one update short.
    if (fight.battle.outcome == Outcome::Fighting || fight.end_timer + dt >= hold) return false;
    game.update(FrameInput{}, dt);
    return true;
}

// True exactly when step_once and hold_end would both refuse to go on, so its hold test must stay
// the reverse of hold_end's. A replay that stops while the fight is undecided has no ending to
// play and is over at once.
bool Viewer::at_end() const {
    const Steering& s = *steering;
    if (!s.cursor.finished(s.replay)) return false;
    const auto& fight = std::get<scene::Fight>(game.scene);
    const float hold = fight.battle.outcome == Outcome::Won ? WON_HOLD : LOST_HOLD;
    return fight.battle.outcome == Outcome::Fighting || fight.end_timer + s.cursor.dt >= hold;
}

void Viewer::keep_snapshot(const Battle& at) {
    const std::size_t index = steering->cursor.step / SNAPSHOT_STEPS;
    // Appends only the next one due, so that entry i is always step i × SNAPSHOT_STEPS. Playing
    // again through a stretch after seeking back finds its snapshots already there and adds
    // nothing.
    if (index == snapshots.size()) snapshots.push_back(replay::Playback{.battle = at, .cursor = steering->cursor});
}

void Viewer::seek_to(std::uint32_t target) {
    target = std::min(target, replay().steps);
    // The latest snapshot may lie well before the target. With steps 0 and 300 kept, a seek to 750
    // picks min(2, 1) = 1, runs on from 300 and keeps step 600 on the way, since 600 / 300 equals
    // the list's size of 2.
    const std::size_t from = std::min<std::size_t>(target / SNAPSHOT_STEPS, snapshots.size() - 1);
    replay::Playback run = snapshots[from];
    while (run.cursor.step < target) {
        run.advance(replay());
        if (run.cursor.step % SNAPSHOT_STEPS == 0 && run.cursor.step / SNAPSHOT_STEPS == snapshots.size()) {
            snapshots.push_back(run);
        }
    }
    // The cursor and the scene change before restart_music, which reads both. Bursts, waves, flash
    // and shake belong to the moment left behind and would otherwise show at the new one.
    steering->cursor = run.cursor;
    game.scene = scene::Fight{.battle = run.battle, .clock = run.battle.elapsed};
    game.fx.bursts.clear();
    game.fx.waves.clear();
    game.fx.flash = 0.0f;
    game.fx.shake = 0.0f;
    owed = 0.0f;
    restart_music();
}

void Viewer::seek_by(double seconds) {
    const double steps = seconds / static_cast<double>(steering->cursor.dt);
    // Clamps while still in double, as a negative number cannot be converted to an unsigned step.
    // At 1/60 second a step, five seconds back from step 100 is -200 and becomes 0.
    const double target = std::clamp(static_cast<double>(step()) + steps, 0.0, static_cast<double>(replay().steps));
    seek_to(static_cast<std::uint32_t>(std::lround(target)));
}

void Viewer::toggle_pause() {
    paused = !paused;
    // Ending a pause at the end of the replay keeps the music silent, since no fight is left to go
    // with it.
    if (paused || at_end()) {
        game.audio.pause();
    } else {
        game.audio.resume();
    }
}

void Viewer::restart_music() {
    const Battle& b = battle();
    // Keeps the upper bound at 0 or more, because std::clamp needs its bounds in order even if
    // there are no phases.
    const int last_phase = std::max(b.phase_count() - 1, 0);
    const auto phase = static_cast<std::uint32_t>(std::clamp(b.phase, 0, last_phase));
    // The song is entered at the time since its phase began. If a phase lasted 64 beats of 0.5
    // seconds, phase 2 would begin at 64 seconds, and a battle at 70 would enter its song 6
    // seconds in.
    const double phase_start = static_cast<double>(phase) * PHASE_BEATS * b.seconds_per_beat();
    game.audio.restart_fight_at(b.warden, phase, std::max(static_cast<double>(b.elapsed) - phase_start, 0.0));
    game.audio.player().set_speed(speed);
    if (paused || at_end()) game.audio.pause();
}

void Viewer::update(float dt) {
    if (paused || at_end()) {
        // Effects fade and the music front keeps its device fed; the fight stands still.
        game.fx.update(paused ? 0.0f : dt);
        game.audio.update(dt);
        return;
    }
    // Counts in updates, not in dt: at 0.5 a step runs on every second update, at 2 two run in
    // each. Every step still uses the recorded dt, so the speed cannot change the fight's outcome.
    owed += speed;
    while (owed >= 1.0f) {
        owed -= 1.0f;
        // Recorded steps come first; once they run out, the same debt pays for the ending.
        if (!step_once() && !hold_end(steering->cursor.dt)) break;
    }
    if (at_end()) {
        owed = 0.0f;
        game.audio.pause();
    }
}

void Viewer::render(canvas::Canvas& canvas) {
    const View frame = view_for(window_width, window_height);
    Pen pen{canvas, frame.half_width, frame.half_height, frame.scale};
    game.render(pen);
    const replay::Replay& r = replay();
    const double now = static_cast<double>(battle().elapsed);
    std::string status = at_end() ? "END OF REPLAY" : paused ? "PAUSED" : speed_text(speed);
    // Along the top edge: the HUD keeps the corners and the song's progress the bottom.
    pen.text({0.0f, -pen.half_height + 3.0f}, 12.0f, ALIGN_CENTRE,
             fmt::format("REPLAY {} / {}   {}   P PAUSE   LEFT RIGHT SEEK   Q QUIT", clock_text(now),
                         clock_text(replay::seconds(r)), status),
             HINT);
    if (paused) {
        pen.screen(rgba(4, 4, 12, 120));
        pen.spaced({0.0f, -40.0f}, 48.0f, 12.0f, "PAUSED", INK);
    }
}

void Viewer::present(canvas::Canvas& canvas, host::WindowData& window) {
    const Uint32 flags = window.window() != nullptr ? SDL_GetWindowFlags(window.window()) : 0;
    // With no SDL window the flags are 0, which leaves the decision to make_current. A frame that
    // cannot be shown is discarded instead of flushed.
    if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0 || !window.make_current()) {
        canvas.discard();
        return;
    }
    canvas.flush(canvas::FlushTarget::window());
    window.present();
}

void Viewer::input(host::WindowId id, const host::WindowEvent& event, host::EventLoop& loop, AppWindows& windows) {
    if (quit) {
        loop.exit();
        return;
    }
    const auto found = windows.find(id);
    if (const auto* resized = std::get_if<host::Resized>(&event)) {
        window_width = static_cast<float>(host::at_least_one_pixel(resized->width));
        window_height = static_cast<float>(host::at_least_one_pixel(resized->height));
        if (found != windows.end()) {
            found->second.data.reconfigure(static_cast<int>(window_width), static_cast<int>(window_height));
            if (found->second.canvas) {
                configure_canvas(*found->second.canvas, static_cast<std::uint32_t>(window_width),
                                 static_cast<std::uint32_t>(window_height));
            }
        }
    } else if (std::holds_alternative<host::CloseRequested>(event)) {
        if (found != windows.end()) windows.erase(found);
        if (windows.empty()) loop.exit();
    } else if (const auto* pressed = std::get_if<host::KeyboardInput>(&event)) {
        key(*pressed);
        if (quit) loop.exit();
    }
}

void Viewer::key(const host::KeyboardInput& event) {
    if (!event.pressed) return;
    switch (input::key_from_scancode(event.scancode)) {
        case input::Key::Escape:
        case input::Key::KeyP:
            // A held key must not flip the pause back and forth, so repeats are ignored here; the
            // arrows accept them, and holding one keeps seeking.
            if (!event.repeat) toggle_pause();
            break;
        case input::Key::ArrowLeft:
            seek_by(-SEEK_SECONDS);
            break;
        case input::Key::ArrowRight:
            seek_by(SEEK_SECONDS);
            break;
        case input::Key::KeyQ:
            quit = true;
            break;
        default:
            break;
    }
}

int run_viewer(replay::Replay replay, float speed, std::ostream& err) {
    auto loop = host::EventLoop::create();
    if (!loop) {
        fmt::print(err, "{}\n", loop.error().message());
        return 1;
    }
    // Reads the warden before the replay is moved on the next line.
    const std::span<const Sheet> sheets = fight_sheets(replay.warden);
    Viewer viewer = Viewer::create(std::move(replay), sheets, Audio::create(), speed);
    host::run<canvas::Canvas>(std::move(viewer), std::move(*loop), UPDATES_PER_SECOND,
                              host::window_factory<canvas::Canvas>(build_window_canvas));
    return 0;
}

}  // namespace velorinth::replay_tool
