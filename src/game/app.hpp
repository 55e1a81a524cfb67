// The game in a window: the application the window host runs. It owns the
// game and its input front, turns the window's size into the drawing scale,
// presents each frame, keeps the window's full screen in step with the
// settings, feeds keys and focus into the controls, and honours the pause,
// speed and volume an embedding host may set in the `Portal`.
#pragma once

#include <iosfwd>
#include <optional>

#include "canvas/canvas.hpp"
#include "draw/paint.hpp"
#include "game/beat_lock.hpp"
#include "game/game.hpp"
#include "game/input.hpp"
#include "host/host.hpp"

namespace velorinth {

// What an embedding host may ask of the running game, read at every update.
// Nothing in the desktop program writes it, so it keeps its defaults there.
struct Portal {
    float time_scale = 1.0f;  // multiplies every update's time step
    float volume = 1.0f;      // the audio's volume factor
    bool paused = false;      // the game stands still and the music is paused
};

// The calling thread's portal (each thread has its own).
Portal& portal();

using AppWindows = host::Windows<canvas::Canvas>;

struct App {
    Game game;
    Input front;  // the action front over the controls
    // The window's inner size in pixels; the design size until the first resize.
    float window_width = DESIGN_WIDTH;
    float window_height = DESIGN_HEIGHT;
    // The app paused itself (and the music) because the portal asked it to.
    bool host_paused = false;
    BeatLock beat_lock;
    // The full-screen state last asked of the window system; none before the
    // first window event.
    std::optional<bool> fullscreen_asked;
    // Hands the shader compiler's code back to the system after a frame that compiled.
    host::CodePageKeeper code_pages;
    // In a window, the music starts after the first frame: that frame compiles
    // the shaders the title draws with (tens of megabytes of compiler code and
    // work resident for a moment on a software renderer), and the first song's
    // render would add its own to them. Without a window there is no frame to
    // wait for.
    bool music_waits_for_first_frame = false;
    bool first_frame_done = false;  // presented, or dropped from a hidden window

    // Loads the save, opens the audio device (silent without one), builds the
    // game on its title with the save written as it changes, and the controls.
    static App create();
    // Over a given game and input front.
    static App with(Game game, Input front);

    // One frame of game time: the portal, this frame's input, the game.
    void update(float dt);
    // Records the frame with a pen for the window's size.
    void render(canvas::Canvas& canvas);
    // Draws what was recorded into the window and shows it.
    void present(canvas::Canvas& canvas, host::WindowData& window);
    // The quit request, full-screen sync, size, close, focus and keys. A
    // running fight pauses (its own pause menu opens) when the window loses
    // focus or is minimised.
    void input(host::WindowId id, const host::WindowEvent& event, host::EventLoop& loop, AppWindows& windows);

    // The frame's scale and visible area for the window's size.
    View view() const { return view_for(window_width, window_height); }

  private:
    void resize(int width, int height, host::WindowEntry<canvas::Canvas>* window);
    void key(const host::KeyboardInput& key);
    // The battle's steps this frame: one, or what keeps a running fight on
    // the beat that is heard (see BeatLock).
    int battle_steps(float step);
};

// Dresses a new window as the game's (its icon) and builds its canvas over
// its current context at its size; null (with the canvas's own message on
// standard error) when the canvas fails.
std::unique_ptr<canvas::Canvas> build_window_canvas(host::WindowData& window);

// The interactive mode: opens the window and plays until it closes or the
// game quits. 1 when the window system cannot start ("Failed to create event
// loop: ..." on `err`), else 0, also when the window could not be opened.
int run_interactive(std::ostream& err);

}  // namespace velorinth
