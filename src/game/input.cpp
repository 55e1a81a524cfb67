// The game's actions over the control scheme, and menu key repeat.
#include "game/input.hpp"

namespace velorinth {

namespace {

using input::GamepadButton;
using input::Key;
using input::KeyButton;
using input::KeyStick;
using input::PadButton;
using input::PadButtonStick;
using input::PadStick;

// Both comparisons are strict, so a value of exactly 0.55 or -0.55 still counts as centred. The
// axes are judged apart: a full diagonal of about 0.71 on each passes on both and gives a diagonal
// step.
std::int32_t menu_axis(float value) {
    if (value > MENU_STEP_THRESHOLD) return 1;
    if (value < -MENU_STEP_THRESHOLD) return -1;
    return 0;
}

}  // namespace

// Some keys serve several actions: Space and KeyZ are both Throttle and Confirm, KeyX is Pulse and
// Back, Escape is Back and Pause. poll() reports every action separately, so its caller must
// choose which ones count on the current screen.
input::Bindings<Action> default_bindings() {
    input::Bindings<Action> b;
    b.stick(Action::Move, KeyStick{Key::KeyW, Key::KeyS, Key::KeyA, Key::KeyD})
        .stick(Action::Move, KeyStick{Key::ArrowUp, Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight})
        .stick(Action::Move, KeyStick{Key::KeyI, Key::KeyK, Key::KeyJ, Key::KeyL});
    for (Key key : {Key::Space, Key::KeyZ})
        b.button(Action::Throttle, KeyButton{key});
    for (Key key : {Key::KeyX, Key::ShiftLeft, Key::ShiftRight, Key::KeyC})
        b.button(Action::Pulse, KeyButton{key});
    for (Key key : {Key::Enter, Key::NumpadEnter, Key::Space, Key::KeyZ})
        b.button(Action::Confirm, KeyButton{key});
    for (Key key : {Key::Escape, Key::Backspace, Key::KeyX})
        b.button(Action::Back, KeyButton{key});
    for (Key key : {Key::Escape, Key::KeyP})
        b.button(Action::Pause, KeyButton{key});
    b.button(Action::Skip, KeyButton{Key::Tab});

    for (input::Slot slot : {0u, 1u}) {
        auto pad = [&](Action action, std::initializer_list<GamepadButton> buttons) {
            for (GamepadButton button : buttons)
                b.button(action, PadButton{slot, button});
        };
        b.stick(Action::Move, PadStick{slot, input::Stick::Left})
            .stick(Action::Move, PadButtonStick{slot, GamepadButton::DPadUp, GamepadButton::DPadDown,
                                                GamepadButton::DPadLeft, GamepadButton::DPadRight});
        pad(Action::Throttle, {GamepadButton::South, GamepadButton::RightTrigger});
        pad(Action::Pulse, {GamepadButton::West, GamepadButton::RightShoulder, GamepadButton::LeftShoulder});
        pad(Action::Confirm, {GamepadButton::South});
        pad(Action::Back, {GamepadButton::East});
        pad(Action::Pause, {GamepadButton::Start, GamepadButton::Select});
        pad(Action::Skip, {GamepadButton::North});
    }
    return b;
}

// A zero last_direction makes a direction already held at the first poll count as new, so it steps
// at once.
Input Input::with(input::Controls controls) {
    return Input{
        .controls = std::move(controls), .bindings = default_bindings(), .last_direction = {}, .repeat_timer = 0.0f};
}

FrameInput Input::poll(float dt) {
    // Every query below belongs between this update and end_frame(), so that one FrameInput
    // describes a single frame.
    controls.update();
    FrameInput frame;
    frame.movement = controls.stick(bindings, Action::Move);
    frame.throttle = controls.button(bindings, Action::Throttle).held;
    frame.pulse = controls.button(bindings, Action::Pulse).pressed;
    frame.confirm = controls.button(bindings, Action::Confirm).pressed;
    frame.back = controls.button(bindings, Action::Back).pressed;
    frame.pause = controls.button(bindings, Action::Pause).pressed;
    frame.skip = controls.button(bindings, Action::Skip).pressed;

    MenuStep direction{menu_axis(frame.movement.x), menu_axis(frame.movement.y)};
    // Letting go also clears last_direction below, which is what makes the next push step at once,
    // even in the same direction.
    if (direction == MenuStep{}) {
        repeat_timer = 0.0f;
    } else if (direction == last_direction) {
        // With dt 0.1, a delay of 0.38 runs 0.28, 0.18, 0.08, -0.02 and steps on the fourth poll
        // after the first step. The overshoot is dropped when the interval is set, and a long
        // frame still gives one step at most.
        repeat_timer -= dt;
        if (repeat_timer <= 0.0f) {
            frame.step = direction;
            repeat_timer = MENU_REPEAT_INTERVAL;
        }
    } else {
        // Any change counts as a new direction, including right to right-down, and waits the full
        // delay again before repeating.
        frame.step = direction;
        repeat_timer = MENU_REPEAT_DELAY;
    }
    // Stored only after the comparison above, which needs the previous poll's direction.
    last_direction = direction;

    controls.end_frame();
    return frame;
}

}  // namespace velorinth
