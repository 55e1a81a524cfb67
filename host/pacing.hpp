// Timekeeping of the frame loop: the fixed frame length, how long to sleep
// after an update, the keyboard's quiet time after focus, and the smallest
// drawable size. Pure functions over time points the caller supplies, so the
// rules can be checked without a clock or a window.
#pragma once

#include <chrono>
#include <optional>

namespace velorinth::host {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;
using Instant = Clock::time_point;

// Keys that arrive this soon after the window gains focus are dropped: the
// key that switched windows (a launcher, alt-tab) must not reach the game.
inline constexpr Duration KEYBOARD_QUIET_TIME = std::chrono::milliseconds(50);

// One second divided by the rate, truncated to whole nanoseconds
// (60 gives 16,666,666 ns). The rate must be positive.
Duration frame_duration(int updates_per_second);

// The fixed step handed to every update, in seconds.
float step_seconds(Duration frame);

// Holds the loop to one update per frame duration by sleeping out what the
// frame did not use; a frame that overran sleeps not at all, so a slow machine
// runs the game slower instead of taking bigger steps.
struct FramePacer {
    Duration frame{};
    Instant mark{};  // end of the previous frame

    // How long to sleep after an update that finished at `now`.
    Duration rest(Instant now) const;
    void start_frame(Instant now) { mark = now; }
};

// The keyboard's quiet window after the window gains focus.
struct KeyboardQuiet {
    std::optional<Instant> until;

    void focus_changed(bool gained, Instant now);
    bool drops_keys(Instant now) const { return until.has_value() && now < *until; }
};

// A drawable side is never smaller than one pixel, whatever the window
// system reports for a minimised or collapsed window.
constexpr int at_least_one_pixel(int side) {
    return side < 1 ? 1 : side;
}

}  // namespace velorinth::host
