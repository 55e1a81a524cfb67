// The window system's event loop: owning it keeps the video and event
// subsystems up; the host runs it and anything holding it may ask it to exit.
// The passes of the loop (events, redraws, updates, sleep) are in frame_loop.hpp.
#pragma once

#include <expected>
#include <string>

namespace velorinth::host {

struct EventLoopError {
    std::string reason;  // the window system's own error text

    // "Failed to create event loop: ..." (no line break).
    std::string message() const;
};

class EventLoop {
  public:
    // Starts the window system's video and event subsystems.
    static std::expected<EventLoop, EventLoopError> create();

    // A loop that owns no window system: for driving the host by hand.
    EventLoop() = default;
    EventLoop(EventLoop&& other) noexcept;
    EventLoop& operator=(EventLoop&& other) noexcept;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    // The loop ends at the end of the current pass.
    void exit() { exit_requested_ = true; }
    bool exiting() const { return exit_requested_; }

  private:
    bool owns_subsystems_ = false;
    bool exit_requested_ = false;
};

}  // namespace velorinth::host
