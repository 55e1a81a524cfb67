// The replay viewer: a recorded fight played back in the game's window by the
// game itself. A Game on the fight scene takes each update's input from the
// replay (its pilot) and the recorded step, so the fight scene, the HUD, the
// effects, the warden's songs and the sound cues are the ones the player saw
// and heard. The viewer adds pausing, seeking, a speed and a footer line.
//
// Seeking re-simulates: from the latest snapshot at or before the target (one
// is kept every SNAPSHOT_STEPS as the run reaches them), never from the file's
// digests.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

#include "canvas/canvas.hpp"
#include "game/app.hpp"
#include "game/game.hpp"
#include "host/host.hpp"
#include "replay/playback.hpp"
#include "replay/replay.hpp"

namespace velorinth::replay_tool {

// Five seconds at 60 steps a second: a seek re-simulates at most this far.
inline constexpr std::uint32_t SNAPSHOT_STEPS = 300;
inline constexpr double SEEK_SECONDS = 5.0;

struct Viewer {
    // The replay and what its inputs are read into; shared with the game's pilot.
    struct Steering {
        replay::Replay replay;
        replay::Cursor cursor;
    };

    std::shared_ptr<Steering> steering;
    std::span<const Sheet> sheets;
    Game game;
    std::vector<replay::Playback> snapshots;  // at steps 0, SNAPSHOT_STEPS, 2 × SNAPSHOT_STEPS, ...
    float speed = 1.0f;
    float owed = 0.0f;  // steps owed at a speed below 1
    bool paused = false;
    bool quit = false;
    float window_width = DESIGN_WIDTH;
    float window_height = DESIGN_HEIGHT;

    // A viewer at the replay's first step, with the given audio (silent in tests).
    static Viewer create(replay::Replay replay, std::span<const Sheet> sheets, Audio audio, float speed);

    const replay::Replay& replay() const { return steering->replay; }
    std::uint32_t step() const { return steering->cursor.step; }
    const Battle& battle() const;
    // Whether every recorded update has run (and the fight's end played out).
    bool at_end() const;

    // Moves to the given step (clamped to the replay), re-simulating from a snapshot.
    void seek_to(std::uint32_t step);
    void seek_by(double seconds);
    void toggle_pause();

    // The window host's four operations.
    void update(float dt);
    void render(canvas::Canvas& canvas);
    void present(canvas::Canvas& canvas, host::WindowData& window);
    void input(host::WindowId id, const host::WindowEvent& event, host::EventLoop& loop, AppWindows& windows);

  private:
    // Runs one recorded update through the game; false when there is none left.
    bool step_once();
    // Keeps the fight's end (THE SONG ENDS, the loss) playing out after the
    // last update, up to the moment the game would leave the fight.
    bool hold_end(float dt);
    void keep_snapshot(const Battle& battle);
    void restart_music();
    void key(const host::KeyboardInput& key);
};

// Opens the window and plays until Q or the window closes: 0, or 1 when the
// window system cannot start (its message on `err`).
int run_viewer(replay::Replay replay, float speed, std::ostream& err);

}  // namespace velorinth::replay_tool
