// A gamepad layer driven by hand: tests (and anything that needs pads without
// hardware) plug pads in, press buttons and move axes, and the controls see
// exactly the events a real layer would deliver.
#pragma once

#include "input/gamepad.hpp"

#include <array>
#include <deque>
#include <vector>

namespace velorinth::input {

class ScriptedGamepads final : public GamepadLayer {
  public:
    // Each call queues the matching event; the pad's state changes when the
    // controls take the event, as with a real layer.
    void connect(PadId pad);
    void disconnect(PadId pad);
    void press(PadId pad, GamepadButton button);
    void release(PadId pad, GamepadButton button);
    // A button the game has no name for (a guide button, say).
    void press_unnamed(PadId pad);
    void move_axis(PadId pad, PadAxis axis, float value);
    // A pad that is present without ever announcing itself with an event.
    void add_silently(PadId pad);

    std::optional<PadEvent> next_event() override;
    bool button_down(PadId pad, GamepadButton button) const override;
    float axis(PadId pad, PadAxis axis) const override;
    std::span<const PadId> connected() const override { return connected_; }

  private:
    struct PadState {
        PadId id = 0;
        std::array<bool, GAMEPAD_BUTTON_COUNT> buttons{};
        std::array<float, 8> axes{};
    };
    PadState* find(PadId pad);
    const PadState* find(PadId pad) const;
    void apply(const PadEvent& event);

    std::deque<PadEvent> queue_;
    std::vector<PadState> pads_;
    std::vector<PadId> connected_;
};

}  // namespace velorinth::input
