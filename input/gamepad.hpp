// The gamepad layer: the narrow interface the controls poll once per frame,
// with two implementations, SDL's game controller API (sdl_gamepads.cpp) and
// a scripted twin for tests (scripted_gamepads.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velorinth::input {

// The number is the value; bindings and bit sets index by it.
enum class GamepadButton : std::uint8_t {
    South,
    East,
    West,
    North,
    LeftShoulder,
    RightShoulder,
    LeftTrigger,
    RightTrigger,
    DPadUp,
    DPadDown,
    DPadLeft,
    DPadRight,
    Start,
    Select,
    LeftStick,
    RightStick,
};
inline constexpr std::size_t GAMEPAD_BUTTON_COUNT = 16;

// Axes as the layer reports them: -1..1 for sticks and the d-pad, 0..1 for
// triggers. The layer's y axes point up (positive = pushed away from the player).
enum class PadAxis : std::uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, DPadX, DPadY };

// The layer's identifier of one connected pad; never reused while it is connected.
using PadId = std::int32_t;

enum class PadEventKind : std::uint8_t { ButtonPressed, ButtonReleased, AxisChanged, Connected, Disconnected, Other };

struct PadEvent {
    PadEventKind kind = PadEventKind::Other;
    PadId pad = 0;
    // For button events: the button, or none for buttons the game has no name
    // for (guide, extra face buttons, paddles).
    std::optional<GamepadButton> button;
    PadAxis axis = PadAxis::LeftX;  // for AxisChanged
    float value = 0.0f;             // for AxisChanged

    static PadEvent of(PadEventKind kind, PadId pad) {
        PadEvent event;
        event.kind = kind;
        event.pad = pad;
        return event;
    }
    static PadEvent of_button(PadEventKind kind, PadId pad, std::optional<GamepadButton> button) {
        PadEvent event = of(kind, pad);
        event.button = button;
        return event;
    }
    static PadEvent of_axis(PadId pad, PadAxis axis, float value) {
        PadEvent event = of(PadEventKind::AxisChanged, pad);
        event.axis = axis;
        event.value = value;
        return event;
    }
};

class GamepadLayer {
  public:
    virtual ~GamepadLayer() = default;

    // The next pending event, already applied to the layer's own state; none when drained.
    virtual std::optional<PadEvent> next_event() = 0;
    // Whether the pad holds the button down now; false for unknown pads.
    virtual bool button_down(PadId pad, GamepadButton button) const = 0;
    // The axis value now; 0 for unknown pads.
    virtual float axis(PadId pad, PadAxis axis) const = 0;
    // The pads connected now, in the layer's order.
    virtual std::span<const PadId> connected() const = 0;
};

// Starts SDL's game controller support. The error is the text of
// "Failed to initialize {layer name}: {SDL's error}".
std::expected<std::unique_ptr<GamepadLayer>, std::string> start_sdl_gamepads();

// The game's name for an SDL_GameControllerButton value; none for the
// buttons it ignores and for out-of-range values.
std::optional<GamepadButton> gamepad_button_from_sdl(int sdl_button);

std::string_view gamepad_button_name(GamepadButton button);

}  // namespace velorinth::input
