// Translation of SDL's event records into the host's window events.
#include "host/events.hpp"

#include "host/pacing.hpp"

namespace velorinth::host {

namespace {

std::optional<WindowEvent> window_event(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // SDL puts the new width in data1 and the height in data2, so a report of 0 by 0
            // becomes 1 by 1. Host::window_event prefers the drawable's measured size to this one.
            return Resized{at_least_one_pixel(event.data1), at_least_one_pixel(event.data2)};
        case SDL_WINDOWEVENT_RESIZED:
            return std::nullopt;
        case SDL_WINDOWEVENT_CLOSE:
            return CloseRequested{};
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            return FocusChanged{true};
        case SDL_WINDOWEVENT_FOCUS_LOST:
            return FocusChanged{false};
        // Not dropped as nothing: Host::window_event rechecks the drawable's size after each event
        // it forwards, so even a move can reveal an unannounced change.
        default:
            return OtherWindowEvent{};
    }
}

}  // namespace

std::optional<RoutedEvent> route_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            if (auto translated = window_event(event.window)) {
                return RoutedEvent{event.window.windowID, *translated};
            }
            return std::nullopt;
        // Both types fill event.key; a held key's auto-repeat arrives as pressed and repeat both
        // true.
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return RoutedEvent{event.key.windowID, KeyboardInput{event.key.keysym.scancode, event.type == SDL_KEYDOWN,
                                                                 event.key.repeat != 0}};
        // Host::handle deals with SDL_QUIT and the return to the foreground before calling this.
        default:
            return std::nullopt;
    }
}

}  // namespace velorinth::host
