// The scripted gamepad layer used by tests.
#include "input/scripted_gamepads.hpp"

#include <algorithm>

namespace velorinth::input {

// Plays back hand-written pad input through the same interface the controls use for hardware. The
// scripting calls append events to a queue, and next_event takes them off in order, updating the
// stored pad state just before handing each one out. State queries therefore lag behind the script
// until the events are drained; add_silently is the exception and acts at once. The pad states and
// the list of connected ids must gain and lose pads together.
void ScriptedGamepads::connect(PadId pad) {
    queue_.push_back(PadEvent::of(PadEventKind::Connected, pad));
}

void ScriptedGamepads::disconnect(PadId pad) {
    queue_.push_back(PadEvent::of(PadEventKind::Disconnected, pad));
}

void ScriptedGamepads::press(PadId pad, GamepadButton button) {
    queue_.push_back(PadEvent::of_button(PadEventKind::ButtonPressed, pad, button));
}

void ScriptedGamepads::release(PadId pad, GamepadButton button) {
    queue_.push_back(PadEvent::of_button(PadEventKind::ButtonReleased, pad, button));
}

void ScriptedGamepads::press_unnamed(PadId pad) {
    queue_.push_back(PadEvent::of_button(PadEventKind::ButtonPressed, pad, std::nullopt));
}

void ScriptedGamepads::move_axis(PadId pad, PadAxis axis, float value) {
    queue_.push_back(PadEvent::of_axis(pad, axis, value));
}

void ScriptedGamepads::add_silently(PadId pad) {
    // A repeated connect keeps the existing pad with its held buttons and axes, though its event
    // is still delivered.
    if (find(pad) != nullptr) return;
    pads_.push_back({.id = pad});
    connected_.push_back(pad);
}

std::optional<PadEvent> ScriptedGamepads::next_event() {
    if (queue_.empty()) return std::nullopt;
    PadEvent event = queue_.front();
    queue_.pop_front();
    apply(event);
    return event;
}

void ScriptedGamepads::apply(const PadEvent& event) {
    switch (event.kind) {
        case PadEventKind::Connected:
            add_silently(event.pad);
            break;
        case PadEventKind::Disconnected:
            // Dropping the whole state means a pad that reconnects starts with nothing held and
            // its axes at 0.
            std::erase_if(pads_, [&](const PadState& state) { return state.id == event.pad; });
            std::erase(connected_, event.pad);
            break;
        case PadEventKind::ButtonPressed:
        case PadEventKind::ButtonReleased:
            // Unnamed buttons and unknown pads change no state; the caller still receives the
            // event.
            if (PadState* state = find(event.pad); state != nullptr && event.button) {
                state->buttons[static_cast<std::size_t>(*event.button)] = event.kind == PadEventKind::ButtonPressed;
            }
            break;
        case PadEventKind::AxisChanged:
            if (PadState* state = find(event.pad)) state->axes[static_cast<std::size_t>(event.axis)] = event.value;
            break;
        case PadEventKind::Other:
            break;
    }
}

bool ScriptedGamepads::button_down(PadId pad, GamepadButton button) const {
    const PadState* state = find(pad);
    return state != nullptr && state->buttons[static_cast<std::size_t>(button)];
}

float ScriptedGamepads::axis(PadId pad, PadAxis axis) const {
    const PadState* state = find(pad);
    return state != nullptr ? state->axes[static_cast<std::size_t>(axis)] : 0.0f;
}

ScriptedGamepads::PadState* ScriptedGamepads::find(PadId pad) {
    auto it = std::ranges::find(pads_, pad, &PadState::id);
    return it != pads_.end() ? &*it : nullptr;
}

const ScriptedGamepads::PadState* ScriptedGamepads::find(PadId pad) const {
    auto it = std::ranges::find(pads_, pad, &PadState::id);
    return it != pads_.end() ? &*it : nullptr;
}

}  // namespace velorinth::input
