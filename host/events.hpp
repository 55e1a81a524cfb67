// The window events the host forwards to the application, and their
// translation from the window system's event records.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <variant>

namespace velorinth::host {

// The window system's identifier of a window (never 0 for a real window).
using WindowId = std::uint32_t;

// The drawable changed size; each side is already at least one pixel.
struct Resized {
    int width = 1;
    int height = 1;
    friend bool operator==(const Resized&, const Resized&) = default;
};

// The user asked to close the window (title bar, window manager, system quit).
struct CloseRequested {
    friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
};

struct FocusChanged {
    bool gained = false;
    friend bool operator==(const FocusChanged&, const FocusChanged&) = default;
};

// A key went down or up. The scancode names the physical key; `repeat` marks
// the window system's auto-repeat of a key that is being held.
struct KeyboardInput {
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    bool pressed = false;
    bool repeat = false;
    friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
};

// The host asks for one frame: the application sees this event, then renders
// and presents.
struct RedrawRequested {
    friend bool operator==(const RedrawRequested&, const RedrawRequested&) = default;
};

// Any other window event (moved, shown, exposed, ...). Forwarded so that the
// application sees every event on its window.
struct OtherWindowEvent {
    friend bool operator==(const OtherWindowEvent&, const OtherWindowEvent&) = default;
};

using WindowEvent =
    std::variant<Resized, CloseRequested, FocusChanged, KeyboardInput, RedrawRequested, OtherWindowEvent>;

struct RoutedEvent {
    WindowId window = 0;
    WindowEvent event;
    friend bool operator==(const RoutedEvent&, const RoutedEvent&) = default;
};

// The window event an SDL event stands for, with its window; nothing for
// events that concern no window (quit, devices, user events) and for the
// window system's "resized" notice, which is always followed by the
// "size changed" notice that is forwarded instead (once, not twice).
std::optional<RoutedEvent> route_event(const SDL_Event& event);

inline bool is_keyboard(const WindowEvent& event) {
    return std::holds_alternative<KeyboardInput>(event);
}

}  // namespace velorinth::host
