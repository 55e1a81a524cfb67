// Keyboard and gamepad state behind the controls' queries.
#include "input/controls.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace velorinth::input {

namespace {

// A d-pad axis at exactly 0.5 counts as held, and at 0.49 it no longer does; the negative side
// mirrors this.
constexpr float HAT_LINE = 0.5f;

// The enumerator's value is the bit's index, so it must stay below the bitset's size: set, reset
// and test throw std::out_of_range beyond it.
std::size_t bit(Key key) {
    return static_cast<std::size_t>(key);
}
std::size_t bit(GamepadButton button) {
    return static_cast<std::size_t>(button);
}

// Opposite directions held together cancel to 0.
float axis_pair(bool negative, bool positive) {
    return (positive ? 1.0f : 0.0f) - (negative ? 1.0f : 0.0f);
}

}  // namespace

Controls Controls::create() {
    return create_with(&start_sdl_gamepads);
}

// Each failure, returned or thrown, ends in a Controls with a null layer, which the queries treat
// as no gamepads.
Controls Controls::create_with(LayerStarter starter) {
    try {
        auto layer = starter();
        if (!layer) {
            fmt::print(stderr, "{}\n", layer.error());
            return with_layer(nullptr);
        }
        return with_layer(std::move(*layer));
    } catch (const std::exception& error) {
        fmt::print(stderr, "Gamepad support unavailable: {}\n", error.what());
    } catch (...) {
        fmt::print(stderr, "Gamepad support unavailable\n");
    }
    return with_layer(nullptr);
}

Controls Controls::with_layer(std::unique_ptr<GamepadLayer> layer) {
    Controls controls;
    controls.layer_ = std::move(layer);
    return controls;
}

void Controls::key_pressed(Key key) {
    // The edge is tested before held_ changes; the other way round no press would ever register. A
    // second press without a release adds no edge.
    if (!held_.test(bit(key))) pressed_.set(bit(key));
    held_.set(bit(key));
}

void Controls::key_released(Key key) {
    // A release for a key not held, such as one that arrives after release_all, leaves no edge.
    if (held_.test(bit(key))) released_.set(bit(key));
    held_.reset(bit(key));
}

// Keys dropped here report no released edge, since the edges are cleared along with the held
// state.
void Controls::release_all() {
    held_.reset();
    pressed_.reset();
    released_.reset();
}

// Only edges are cleared. held_ and hat_held carry over, as a key or direction kept down sends no
// new press.
void Controls::end_frame() {
    pressed_.reset();
    released_.reset();
    for (GamepadSlot& slot : slots_) {
        slot.pressed.reset();
        slot.released.reset();
    }
}

void Controls::update() {
    if (!layer_) return;
    // The queue is drained first, so newly announced pads take slots in event order, ahead of
    // those found by the scan below.
    while (std::optional<PadEvent> event = layer_->next_event())
        handle(*event);
    // Pads the layer knows but never announced (present before start-up).
    for (PadId pad : layer_->connected()) {
        if (slot_of(pad) == nullptr) slots_.push_back({.pad = pad});
    }
}

void Controls::handle(const PadEvent& event) {
    switch (event.kind) {
        case PadEventKind::ButtonPressed:
        case PadEventKind::ButtonReleased: {
            GamepadSlot* slot = slot_of(event.pad);
            if (slot == nullptr || !event.button) break;
            // Only the edge is stored here; read asks the layer whether the button is down.
            auto& edges = event.kind == PadEventKind::ButtonPressed ? slot->pressed : slot->released;
            edges.set(bit(*event.button));
            break;
        }
        case PadEventKind::AxisChanged: {
            GamepadSlot* slot = slot_of(event.pad);
            if (slot == nullptr) break;
            if (event.axis == PadAxis::DPadX) {
                hat_axis(*slot, GamepadButton::DPadLeft, GamepadButton::DPadRight, event.value);
            } else if (event.axis == PadAxis::DPadY) {
                // Down is the negative direction because the layer's y points up.
                hat_axis(*slot, GamepadButton::DPadDown, GamepadButton::DPadUp, event.value);
            }
            break;
        }
        case PadEventKind::Connected:
            if (slot_of(event.pad) == nullptr) slots_.push_back({.pad = event.pad});
            break;
        case PadEventKind::Disconnected:
            // Later pads move down a slot: when slot 0 goes, the pad in slot 1 answers bindings
            // for slot 0.
            std::erase_if(slots_, [&](const GamepadSlot& slot) { return slot.pad == event.pad; });
            break;
        case PadEventKind::Other:
            break;
    }
}

// Turns an axis level into button edges by comparing it with hat_held. Each direction is checked
// on its own, so a jump from -1 to 1 in one event releases the negative button and presses the
// positive one. Going from 0.6 to 0.7 adds no second press.
void Controls::hat_axis(GamepadSlot& slot, GamepadButton negative, GamepadButton positive, float value) {
    if (slot.hat_held.test(bit(negative)) && value > -HAT_LINE) {
        slot.hat_held.reset(bit(negative));
        slot.released.set(bit(negative));
    } else if (!slot.hat_held.test(bit(negative)) && value <= -HAT_LINE) {
        slot.hat_held.set(bit(negative));
        slot.pressed.set(bit(negative));
    }
    if (slot.hat_held.test(bit(positive)) && value < HAT_LINE) {
        slot.hat_held.reset(bit(positive));
        slot.released.set(bit(positive));
    } else if (!slot.hat_held.test(bit(positive)) && value >= HAT_LINE) {
        slot.hat_held.set(bit(positive));
        slot.pressed.set(bit(positive));
    }
}

// The pointer goes stale once slots_ grows or loses an entry, so use it before either happens.
GamepadSlot* Controls::slot_of(PadId pad) {
    auto it = std::ranges::find(slots_, pad, &GamepadSlot::pad);
    return it != slots_.end() ? &*it : nullptr;
}

ButtonState Controls::read(const ButtonSource& source) const {
    if (const auto* key = std::get_if<KeyButton>(&source)) {
        return {.held = held_.test(bit(key->key)),
                .pressed = pressed_.test(bit(key->key)),
                .released = released_.test(bit(key->key))};
    }
    const auto& pad = std::get<PadButton>(source);
    // A binding to a slot with no pad reads as idle.
    if (!layer_ || pad.slot >= slots_.size()) return {};
    const GamepadSlot& slot = slots_[pad.slot];
    return {.held = layer_->button_down(slot.pad, pad.button) || slot.hat_held.test(bit(pad.button)),
            .pressed = slot.pressed.test(bit(pad.button)),
            .released = slot.released.test(bit(pad.button))};
}

Vec2 Controls::read(const StickSource& source) const {
    if (const auto* keys = std::get_if<KeyStick>(&source)) {
        auto held = [&](Key key) { return held_.test(bit(key)); };
        // Up and right together give (1, -1), of length 1.41, which capped brings to about (0.71,
        // -0.71), so diagonals are no stronger than straight moves.
        return capped({axis_pair(held(keys->left), held(keys->right)), axis_pair(held(keys->up), held(keys->down))});
    }
    if (!layer_) return {};
    if (const auto* buttons = std::get_if<PadButtonStick>(&source)) {
        if (buttons->slot >= slots_.size()) return {};
        const GamepadSlot& slot = slots_[buttons->slot];
        // Hat-held d-pad buttons count too, or a pad reporting its d-pad as
        // axes could navigate nothing.
        auto held = [&](GamepadButton button) {
            return layer_->button_down(slot.pad, button) || slot.hat_held.test(bit(button));
        };
        return capped(
            {axis_pair(held(buttons->left), held(buttons->right)), axis_pair(held(buttons->up), held(buttons->down))});
    }
    const auto& stick = std::get<PadStick>(source);
    if (stick.slot >= slots_.size()) return {};
    PadId pad = slots_[stick.slot].pad;
    bool left = stick.stick == Stick::Left;
    // The layer's y points up; ours points down.
    Vec2 v{layer_->axis(pad, left ? PadAxis::LeftX : PadAxis::RightX),
           -layer_->axis(pad, left ? PadAxis::LeftY : PadAxis::RightY)};
    float length = velorinth::length(v);
    // Returning here also keeps a centred stick from dividing by a zero length. With a dead zone
    // of 0.15, a length of 0.575 comes out as 0.425 / 0.85 = 0.5.
    if (length <= deadzone) return {};
    // Radial dead zone: the live range restarts at 0 just outside the dead zone.
    return capped(v * ((length - deadzone) / (1.0f - deadzone)) / length);
}

// Shortens without turning: (3, 4) becomes (0.6, 0.8). Vectors of length 1 or less, zero included,
// pass unchanged and undivided.
Vec2 Controls::capped(Vec2 v) {
    float length = velorinth::length(v);
    return length > 1.0f ? v / length : v;
}

}  // namespace velorinth::input
