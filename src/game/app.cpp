// The application the window host runs, and the interactive mode that runs it.
#include "game/app.hpp"

#include <SDL.h>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <chrono>
#include <variant>

#include "draw/window_icon.hpp"
#include "input/key.hpp"

namespace velorinth {

namespace {

constexpr int UPDATES_PER_SECOND = 60;

// The fight whose own pause menu (or a screen opened from it) is showing.
bool fight_menu_open(const Game& game) {
    const auto* fight = std::get_if<scene::Fight>(&game.scene);
    return fight != nullptr && fight->mode != PauseMode::Running;
}

// The clocks of a running fight and of its song as the player hears it;
// none when there is no such pair to compare (no fight, a menu over it, the
// fight decided, no device, a song that failed, stopped or is paused).
std::optional<FightClocks> fight_clocks(Game& game) {
    const auto* fight = std::get_if<scene::Fight>(&game.scene);
    if (fight == nullptr || fight->mode != PauseMode::Running) return std::nullopt;
    const Battle& battle = fight->battle;
    if (battle.outcome != Outcome::Fighting || game.audio.theme() != Theme::fight(battle.warden)) return std::nullopt;
    const music::SongPlayer& player = game.audio.player();
    if (!player.is_playing() || player.is_paused()) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    return FightClocks{.battle = battle.elapsed,
                       .heard = player.heard_at(now),
                       .now = std::chrono::duration<double>(now.time_since_epoch()).count(),
                       .phase = static_cast<double>(PHASE_BEATS) * battle.seconds_per_beat(),
                       .rendering = player.is_starting()};
}

// A window that is minimised or hidden, where nobody can see a fight.
bool out_of_sight(const host::WindowData& window) {
    if (window.window() == nullptr) return false;
    return (SDL_GetWindowFlags(window.window()) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

}  // namespace

Portal& portal() {
    thread_local Portal own;
    return own;
}

App App::create() {
    Save save = Save::load();
    Game game = Game::create(save, Audio::create(), true);
    game.recording.folder = FightRecording::default_folder();
    return with(std::move(game), Input::with(input::Controls::create()));
}

App App::with(Game game, Input front) {
    // The offset the save held at start-up; one changed while the game runs
    // applies from the next start.
    BeatLock lock;
    lock.offset = static_cast<double>(game.save.offset) / 1000.0;
    return App{.game = std::move(game),
               .front = std::move(front),
               .window_width = DESIGN_WIDTH,
               .window_height = DESIGN_HEIGHT,
               .host_paused = false,
               .beat_lock = lock,
               .fullscreen_asked = std::nullopt,
               .code_pages = {},
               .music_waits_for_first_frame = false,
               .first_frame_done = false};
}

int App::battle_steps(float step) {
    if (portal().time_scale != 1.0f) {
        // The music does not follow a changed game speed; nothing to lock to.
        (void)beat_lock.steps(std::nullopt, step);
        return 1;
    }
    return beat_lock.steps(fight_clocks(game), step);
}

void App::update(float dt) {
    const Portal& now = portal();
    game.audio.volume_factor = now.volume;
    if (now.paused) {
        if (!host_paused) {
            host_paused = true;
            game.audio.pause();
        }
        return;
    }
    if (host_paused) {
        host_paused = false;
        // The player's own pause menu keeps its music paused until it closes.
        if (!fight_menu_open(game)) game.audio.resume();
    }
    const float step = dt * now.time_scale;
    // Input, music and effects run every frame; only the battle waits for the
    // music or catches up with it.
    const int steps = battle_steps(step);
    const FrameInput frame = front.poll(step);
    game.audio.hold(music_waits_for_first_frame && !first_frame_done);
    game.update(frame, step, steps);
}

void App::render(canvas::Canvas& canvas) {
    const View frame = view();
    Pen pen{canvas, frame.half_width, frame.half_height, frame.scale};
    game.render(pen);
}

void App::present(canvas::Canvas& canvas, host::WindowData& window) {
    first_frame_done = true;
    // A minimised or hidden window shows nothing: the frame is dropped.
    const Uint32 flags = window.window() != nullptr ? SDL_GetWindowFlags(window.window()) : 0;
    if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0 || !window.make_current()) {
        canvas.discard();
        return;
    }
    canvas.flush(canvas::FlushTarget::window());
    window.present();
    (void)code_pages.after_frame();
}

void App::input(host::WindowId id, const host::WindowEvent& event, host::EventLoop& loop, AppWindows& windows) {
    if (game.quit_requested) {
        loop.exit();
        return;
    }
    const auto found = windows.find(id);
    // Looked at on every event, so a change in the settings shows with the
    // next one at the latest (the host sends a redraw every frame); asked of
    // the window system once per change, so that one which answers otherwise
    // (no window manager, or one that refuses) is not asked again and again.
    if (found != windows.end() && fullscreen_asked != game.save.fullscreen) {
        fullscreen_asked = game.save.fullscreen;
        if (found->second.data.fullscreen() != game.save.fullscreen) {
            found->second.data.set_fullscreen(game.save.fullscreen);
        }
    }
    // Minimising arrives as one of the window's other events; its state is
    // read here, on whatever event comes.
    if (found != windows.end() && out_of_sight(found->second.data)) game.pause_fight();
    if (const auto* resized = std::get_if<host::Resized>(&event)) {
        resize(resized->width, resized->height, found == windows.end() ? nullptr : &found->second);
    } else if (std::holds_alternative<host::CloseRequested>(event)) {
        if (found != windows.end()) windows.erase(found);
        if (windows.empty()) loop.exit();
    } else if (const auto* focus = std::get_if<host::FocusChanged>(&event)) {
        // No key may stay held while the window is in the background, and no
        // fight runs on unseen. A window that is not the game's (one already
        // closed, whose last events come late) says nothing about the game's.
        if (!focus->gained) {
            front.controls.release_all();
            if (found != windows.end()) game.pause_fight();
        }
    } else if (const auto* pressed = std::get_if<host::KeyboardInput>(&event)) {
        key(*pressed);
    }
}

void App::resize(int width, int height, host::WindowEntry<canvas::Canvas>* window) {
    width = host::at_least_one_pixel(width);
    height = host::at_least_one_pixel(height);
    window_width = static_cast<float>(width);
    window_height = static_cast<float>(height);
    if (window == nullptr) return;
    window->data.reconfigure(width, height);
    if (window->canvas) {
        configure_canvas(*window->canvas, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    }
}

void App::key(const host::KeyboardInput& event) {
    const input::Key key = input::key_from_scancode(event.scancode);
    if (key == input::Key::Unknown || event.repeat) return;
    if (!event.pressed) {
        front.controls.key_released(key);
        return;
    }
    // Full screen follows the setting on the next event; the save is written
    // with the next change that writes it.
    if (key == input::Key::F11) game.save.fullscreen = !game.save.fullscreen;
    front.controls.key_pressed(key);
}

std::unique_ptr<canvas::Canvas> build_window_canvas(host::WindowData& window) {
    // The icon the desktop shows for the game, drawn by the build: the window shows the same.
    // Loading the driver ran through the compiler library's relocations and symbols
    // (13 MB), which nothing reads again: out before the first shaders compile.
    (void)host::release_code_pages(host::SHADER_COMPILER_LIBRARY);
    const IconPixels icon = window_icon();
    window.set_icon(icon.size, icon.rgba);
    auto built = build_canvas(static_cast<std::uint32_t>(window.width()), static_cast<std::uint32_t>(window.height()));
    if (!built) return nullptr;
    return std::make_unique<canvas::Canvas>(std::move(*built));
}

int run_interactive(std::ostream& err) {
    auto loop = host::EventLoop::create();
    if (!loop) {
        fmt::print(err, "{}\n", loop.error().message());
        return 1;
    }
    App app = App::create();
    app.music_waits_for_first_frame = true;
    host::run<canvas::Canvas>(std::move(app), std::move(*loop), UPDATES_PER_SECOND,
                              host::window_factory<canvas::Canvas>(build_window_canvas));
    return 0;
}

}  // namespace velorinth
