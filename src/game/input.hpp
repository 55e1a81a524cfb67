// The game's input front: turns the controls into one FrameInput per frame,
// with the game's seven actions, their default bindings and menu key repeat.
#pragma once

#include "canvas/vec2.hpp"
#include "input/controls.hpp"

#include <cstdint>

namespace velorinth {

enum class Action : std::uint8_t { Move, Throttle, Pulse, Confirm, Back, Pause, Skip };

// A menu move this frame: each axis -1, 0 or +1 (y down).
struct MenuStep {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend constexpr bool operator==(MenuStep, MenuStep) = default;
};

struct FrameInput {
    Vec2 movement;          // length <= 1, y down
    MenuStep step;          // with key repeat
    bool throttle = false;  // held
    bool pulse = false;     // the rest: pressed this frame
    bool confirm = false;
    bool back = false;
    bool pause = false;
    bool skip = false;
    friend constexpr bool operator==(const FrameInput&, const FrameInput&) = default;
};

// A stick past this fraction of full travel counts as a menu direction.
inline constexpr float MENU_STEP_THRESHOLD = 0.55f;
// Holding a direction steps at once, after this delay, then at this interval.
inline constexpr float MENU_REPEAT_DELAY = 0.38f;
inline constexpr float MENU_REPEAT_INTERVAL = 0.11f;

// Keyboard, and gamepad slots 0 and 1 alike.
input::Bindings<Action> default_bindings();

struct Input {
    input::Controls controls;  // the window host feeds keys and focus loss here
    input::Bindings<Action> bindings;
    MenuStep last_direction;
    float repeat_timer = 0.0f;

    static Input with(input::Controls controls);

    // Once per frame, before the game's update, with the frame's time step.
    FrameInput poll(float dt);
};

}  // namespace velorinth
