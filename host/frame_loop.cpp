// The frame loop's calls into the window system's event queue and the clock,
// which depend on neither the application nor its canvas.
#include "host/frame_loop.hpp"

#include <thread>

namespace velorinth::host {

namespace {

// While there is no window there is nothing to update or draw: the loop waits
// for events instead of spinning, and looks at its exit request this often.
constexpr int IDLE_WAIT_MS = 100;

}  // namespace

void pump_events() {
    SDL_PumpEvents();
}

bool next_queued_event(SDL_Event& event) {
    return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
}

bool wait_for_event(SDL_Event& event) {
    return SDL_WaitEventTimeout(&event, IDLE_WAIT_MS) == 1;
}

void sleep_out(Duration rest) {
    if (rest > Duration::zero()) std::this_thread::sleep_for(rest);
}

}  // namespace velorinth::host
