// Frame length, update deadlines, sleep time and the keyboard's quiet window.
#include "host/pacing.hpp"

#include <algorithm>
#include <cassert>

namespace velorinth::host {

Duration frame_duration(int updates_per_second) {
    assert(updates_per_second > 0 && "the update rate must be positive");
    return Duration(std::chrono::seconds(1)) / std::max(updates_per_second, 1);
}

// Whole seconds plus the nanoseconds as a float fraction: 16,666,666 ns gives
// 0.016666666f, the nearest float to that duration.
float step_seconds(Duration frame) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(frame);
    const auto nanoseconds = frame - seconds;
    return static_cast<float>(seconds.count()) + static_cast<float>(nanoseconds.count()) / 1e9f;
}

Duration FramePacer::rest(Instant now) const {
    return now < due ? due - now : Duration::zero();
}

void KeyboardQuiet::focus_changed(bool gained, Instant now) {
    if (gained) {
        until = now + KEYBOARD_QUIET_TIME;
    } else {
        until.reset();
    }
}

}  // namespace velorinth::host
