// The control scheme: keyboard and gamepad state, and the answers the game
// asks of it for any set of bindings (an action's button edges, its stick).
#pragma once

#include "canvas/vec2.hpp"
#include "input/gamepad.hpp"
#include "input/key.hpp"

#include <bitset>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace velorinth::input {

// Gamepad slot n is the n-th connected pad in the order pads were first seen.
using Slot = std::size_t;

struct KeyButton {
    Key key = Key::Unknown;
};
struct PadButton {
    Slot slot = 0;
    GamepadButton button = GamepadButton::South;
};
using ButtonSource = std::variant<KeyButton, PadButton>;

struct KeyStick {
    Key up, down, left, right;
};
struct PadButtonStick {
    Slot slot;
    GamepadButton up, down, left, right;
};
enum class Stick : std::uint8_t { Left, Right };
struct PadStick {
    Slot slot = 0;
    Stick stick = Stick::Left;
};
using StickSource = std::variant<KeyStick, PadButtonStick, PadStick>;

// For each action of the game's action type, its stick and button sources in
// the order they were added. Kept as flat lists: a few dozen entries, scanned
// per query without allocating.
template <typename Action>
struct Bindings {
    std::vector<std::pair<Action, StickSource>> sticks;
    std::vector<std::pair<Action, ButtonSource>> buttons;

    Bindings& stick(Action action, StickSource source) {
        sticks.emplace_back(action, source);
        return *this;
    }
    Bindings& button(Action action, ButtonSource source) {
        buttons.emplace_back(action, source);
        return *this;
    }
};

struct ButtonState {
    bool held = false;
    bool pressed = false;   // went down this frame
    bool released = false;  // went up this frame
    friend constexpr bool operator==(ButtonState, ButtonState) = default;
};

using GamepadButtons = std::bitset<GAMEPAD_BUTTON_COUNT>;

struct GamepadSlot {
    PadId pad = 0;
    GamepadButtons pressed{};
    GamepadButtons released{};
    // D-pad buttons held through hat axes, for pads that report the d-pad that way.
    GamepadButtons hat_held{};
};

using Keys = std::bitset<KEY_COUNT>;

class Controls {
  public:
    // Starts SDL's gamepad layer; when that fails, says so on standard error
    // and goes on with the keyboard alone.
    static Controls create();
    // The same with another way to start the layer; an exception thrown by
    // `starter` counts as an abnormal failure.
    using LayerStarter = std::expected<std::unique_ptr<GamepadLayer>, std::string> (*)();
    static Controls create_with(LayerStarter starter);
    // Uses the given layer (a scripted one in tests); none means keyboard only.
    static Controls with_layer(std::unique_ptr<GamepadLayer> layer);

    // Key entry from the window host; auto-repeats are filtered out there.
    void key_pressed(Key key);
    void key_released(Key key);

    // Once per frame before any query: takes the gamepad layer's events.
    void update();
    // Once per frame after all queries: edges live for exactly one frame.
    void end_frame();
    // Forgets every key (focus loss); gamepads are left alone.
    void release_all();

    template <typename Action>
    ButtonState button(const Bindings<Action>& bindings, Action action) const {
        ButtonState state;
        for (const auto& [bound, source] : bindings.buttons) {
            if (bound != action) continue;
            ButtonState one = read(source);
            state.held |= one.held;
            state.pressed |= one.pressed;
            state.released |= one.released;
        }
        return state;
    }

    // The sum of the action's stick sources, at most length 1; x right, y down.
    template <typename Action>
    Vec2 stick(const Bindings<Action>& bindings, Action action) const {
        Vec2 sum;
        for (const auto& [bound, source] : bindings.sticks) {
            if (bound == action) sum += read(source);
        }
        return capped(sum);
    }

    ButtonState read(const ButtonSource& source) const;
    Vec2 read(const StickSource& source) const;

    bool has_gamepads() const { return layer_ != nullptr; }
    const std::vector<GamepadSlot>& slots() const { return slots_; }
    const Keys& held_keys() const { return held_; }

    float deadzone = 0.15f;

  private:
    static Vec2 capped(Vec2 v);
    void handle(const PadEvent& event);
    void hat_axis(GamepadSlot& slot, GamepadButton negative, GamepadButton positive, float value);
    GamepadSlot* slot_of(PadId pad);

    std::unique_ptr<GamepadLayer> layer_;
    std::vector<GamepadSlot> slots_;
    Keys held_;
    Keys pressed_;
    Keys released_;
};

}  // namespace velorinth::input
