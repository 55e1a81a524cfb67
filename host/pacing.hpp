// Timekeeping of the frame loop: the fixed frame length, when the next update
// is due, how long to sleep, the keyboard's quiet time after focus, and the
// smallest drawable size. Pure functions over time points the caller
// supplies, so the rules can be checked without a clock or a window.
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

// Updates a pass may add after its first one when the loop has fallen
// behind, before the windows are drawn again. With four, a machine that
// draws only 12 frames a second still updates 60 times a second.
inline constexpr int MAX_CATCH_UP_UPDATES = 4;

// A backlog longer than this is dropped instead of caught up: after the
// process was stopped (a debugger, a suspended laptop) or blocked for long,
// the game goes on at its rate rather than racing through a burst of updates
// nobody saw. Shorter hitches (a slow frame or two, a song rendered while the
// scene changes) are caught up, so game time keeps step with the wall clock.
inline constexpr Duration STALL_LIMIT = std::chrono::milliseconds(250);

// One second divided by the rate, truncated to whole nanoseconds
// (60 gives 16,666,666 ns). The rate must be positive.
Duration frame_duration(int updates_per_second);

// The fixed step handed to every update, in seconds.
float step_seconds(Duration frame);

// Holds the loop to one update per frame duration on average, by deadline:
// each update is due exactly one frame after the previous one was due, not
// one frame after it happened to finish. An oversleep or a slow update is
// taken out of the next sleep instead of being lost, so over a minute the
// loop runs exactly 60 updates a second (at 60). Falling behind never makes
// the step larger: the loop runs more fixed steps (see MAX_CATCH_UP_UPDATES).
struct FramePacer {
    Duration frame{};
    Instant due{};  // when the next update is due

    // The next update starts counting from now (start-up, the first resume).
    void restart(Instant now) { due = now; }
    // An update ran: the one after it is due one frame after this one was.
    void advance() { due += frame; }
    // The next update is already due: run it before drawing again.
    bool behind(Instant now) const { return now >= due; }
    // The backlog at `now` is longer than STALL_LIMIT (see there).
    bool stalled(Instant now) const { return now - due > STALL_LIMIT; }
    // Drops a stalled backlog: the next update is due now.
    void settle(Instant now) {
        if (stalled(now)) due = now;
    }
    // How long to sleep until the next update is due, measured after the
    // updates ran.
    Duration rest(Instant now) const;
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
