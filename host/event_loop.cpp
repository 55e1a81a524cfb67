// Start and stop of the window system's subsystems.
#include "host/event_loop.hpp"

#include <SDL.h>

#include <cstring>
#include <utility>

#include "host/window.hpp"

namespace velorinth::host {

namespace {
constexpr Uint32 SUBSYSTEMS = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
}

std::string EventLoopError::message() const {
    return "Failed to create event loop: " + reason;
}

std::expected<EventLoop, EventLoopError> EventLoop::create() {
    // Without this SDL turns Ctrl+C into a quit request, which would then only
    // close the window if the application honours it; the default signal
    // action ends the process the way a terminal user expects.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the last window is the application's decision (it receives the
    // close request); SDL must not add a second, process-wide quit request.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The window's class, which SDL's video drivers read from the environment when they start
    // (X11's WM_CLASS, Wayland's application id); one the user set is left as it is.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", WINDOW_CLASS, 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", WINDOW_CLASS, 0);
    if (SDL_InitSubSystem(SUBSYSTEMS) != 0) {
        return std::unexpected(EventLoopError{SDL_GetError()});
    }
    // Without a display SDL falls back to a video driver that draws into
    // memory: the game would run, unseen, until killed. Only when asked for
    // by name (SDL_VIDEODRIVER) is such a driver what the user wants.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool invisible =
        driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && (asked == nullptr || *asked == '\0')) {
        SDL_QuitSubSystem(SUBSYSTEMS);
        return std::unexpected(EventLoopError{"no display to open a window on"});
    }
    // Keys go to the game as they are; an input method composing text out of
    // them would only swallow some.
    SDL_StopTextInput();
    EventLoop loop;
    loop.owns_subsystems_ = true;
    return loop;
}

EventLoop::EventLoop(EventLoop&& other) noexcept
    : owns_subsystems_(std::exchange(other.owns_subsystems_, false)), exit_requested_(other.exit_requested_) {}

EventLoop& EventLoop::operator=(EventLoop&& other) noexcept {
    if (this != &other) {
        if (owns_subsystems_) SDL_QuitSubSystem(SUBSYSTEMS);
        owns_subsystems_ = std::exchange(other.owns_subsystems_, false);
        exit_requested_ = other.exit_requested_;
    }
    return *this;
}

EventLoop::~EventLoop() {
    if (owns_subsystems_) SDL_QuitSubSystem(SUBSYSTEMS);
}

}  // namespace velorinth::host
