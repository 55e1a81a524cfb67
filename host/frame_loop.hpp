// The frame loop: the fixed-step updates on a deadline (one per frame duration,
// a few more when the loop has fallen behind), the sleep until the next one is
// due, the redraw of every window and the forwarding of window events, and the
// four operations an application gives it (the concepts below).
//
// `Host` and `run` are templates over the application and its canvas type, so
// they live here whole; what depends on neither is compiled once beside them:
// the clock rules in pacing.cpp, the window system's queue in frame_loop.cpp,
// window creation in window.cpp.
#pragma once

#include <SDL.h>

#include <concepts>
#include <optional>
#include <utility>
#include <variant>

#include "host/event_loop.hpp"
#include "host/events.hpp"
#include "host/pacing.hpp"
#include "host/window.hpp"
#include "host/windows.hpp"

namespace velorinth::host {

// Called once per frame duration on average, with the fixed step in seconds:
// once per pass of the loop, a few times in a row when the loop catches up.
template <class A>
concept Update = requires(A& app, float step) {
    app.update(step);
};

// Called on each redraw of a window, with its canvas: record the frame.
template <class A, class Canvas>
concept Render = requires(A& app, Canvas& canvas) {
    app.render(canvas);
};

// Called right after render: flush the canvas and show the frame
// (WindowData::present swaps the buffers).
template <class A, class Canvas>
concept Present = requires(A& app, Canvas& canvas, WindowData& window) {
    app.present(canvas, window);
};

// Called for every window event after the host's own handling, with the
// running loop (to ask it to exit) and the window set (to close windows).
template <class A, class Canvas>
concept WindowInput = requires(A& app, WindowId window, const WindowEvent& event, EventLoop& loop,
                               Windows<Canvas>& windows) {
    app.input(window, event, loop, windows);
};

template <class A, class Canvas>
concept Application = Update<A> && Render<A, Canvas> && Present<A, Canvas> && WindowInput<A, Canvas>;

// The window system's side of a pass (frame_loop.cpp), the same for every
// application.

// Gathers what the window system has reported into the event queue.
void pump_events();
// The next event in the queue, without waiting; false when the queue is empty.
bool next_queued_event(SDL_Event& event);
// The next event, waiting up to 100 ms for one; false when none came.
bool wait_for_event(SDL_Event& event);
// Sleeps out the rest of a frame; nothing when `rest` is not positive.
void sleep_out(Duration rest);

// The host's state and its reactions, apart from the window system's event
// queue and the clock so that they can be driven by hand. `run` drives it.
template <class App, class Canvas>
requires Application<App, Canvas>
class Host {
  public:
    Host(App& app, int updates_per_second, WindowFactory<Canvas> factory, Instant now)
        : app_(app),
          pacer_{frame_duration(updates_per_second), now},
          step_(step_seconds(pacer_.frame)),
          factory_(std::move(factory)) {}

    App& app() { return app_; }
    bool has_windows() const { return windows_.has_value(); }
    Windows<Canvas>* windows() { return windows_ ? &*windows_ : nullptr; }
    Duration frame() const { return pacer_.frame; }
    // When the next update is due.
    Instant due() const { return pacer_.due; }

    // The window system's start (or resume) notice: the windows are made the
    // first time and kept afterwards.
    void resume(EventLoop& loop, Instant now) {
        if (windows_ || !factory_) return;
        auto factory = std::exchange(factory_, nullptr);
        windows_ = factory(loop);
        pacer_.restart(now);
    }

    // Everything the window system reports, in queue order.
    void handle(EventLoop& loop, const SDL_Event& event, Instant now) {
        if (event.type == SDL_QUIT) {
            // A system-wide quit (log-out, the dock's Quit) closes every window
            // the way the application closes one.
            for_each_window([&](WindowId id) { window_event(loop, id, CloseRequested{}, now); });
        } else if (event.type == SDL_APP_DIDENTERFOREGROUND) {
            resume(loop, now);
        } else if (auto routed = route_event(event)) {
            window_event(loop, routed->window, routed->event, now);
        }
    }

    void window_event(EventLoop& loop, WindowId id, const WindowEvent& event, Instant now) {
        if (!windows_) return;
        if (const auto* focus = std::get_if<FocusChanged>(&event)) {
            keyboard_quiet_.focus_changed(focus->gained, now);
        }
        if (is_keyboard(event) && keyboard_quiet_.drops_keys(now)) return;
        if (const auto* resized = std::get_if<Resized>(&event)) {
            // A size change is a notice: the size is the one the drawable
            // really has, which is not always the one announced.
            Resized size = *resized;
            if (auto found = windows_->find(id); found != windows_->end()) {
                size = found->second.data.drawable_size().value_or(size);
                found->second.data.reconfigure(size.width, size.height);
            }
            app_.input(id, size, loop, *windows_);
        } else {
            app_.input(id, event, loop, *windows_);
        }
        // The drawable can change size with no notice of it, or after a notice
        // of another size: the window system answered a full-screen request
        // otherwise than asked. Frames are drawn at what it measures.
        follow_drawable(loop, id);
        if (std::holds_alternative<RedrawRequested>(event)) {
            // The application may have closed the window while handling the event.
            if (auto found = windows_->find(id); found != windows_->end() && found->second.canvas) {
                found->second.data.make_current();
                app_.render(*found->second.canvas);
                app_.present(*found->second.canvas, found->second.data);
            }
        }
    }

    // The redraws asked for at the end of the previous pass.
    void redraw(EventLoop& loop, Instant now) {
        if (!redraw_requested_) return;
        redraw_requested_ = false;
        for_each_window([&](WindowId id) { window_event(loop, id, RedrawRequested{}, now); });
    }

    // Before the loop waits: the update that is due, with the fixed step, and
    // up to MAX_CATCH_UP_UPDATES more while the next one is due already (but
    // none after a stall, see STALL_LIMIT).
    // `now` reads the clock; it is read after each update, so the updates'
    // own time counts against the frame. Returns how long to sleep until the
    // next update is due.
    template <class Now>
    Duration update(Now&& now) {
        if (!windows_) return Duration::zero();
        Instant after{};
        int updates = 0;
        do {
            app_.update(step_);
            pacer_.advance();
            ++updates;
            after = now();
        } while (updates <= MAX_CATCH_UP_UPDATES && pacer_.behind(after) && !pacer_.stalled(after));
        pacer_.settle(after);
        return pacer_.rest(after);
    }

    // After the sleep: every window redraws in the next pass.
    void end_frame() {
        if (windows_) redraw_requested_ = true;
    }

  private:
    // Reconfigures the window and tells the application when its drawable no
    // longer has the configured size.
    void follow_drawable(EventLoop& loop, WindowId id) {
        auto found = windows_->find(id);
        if (found == windows_->end()) return;
        WindowData& data = found->second.data;
        const std::optional<Resized> size = data.drawable_size();
        if (!size || (size->width == data.width() && size->height == data.height())) return;
        data.reconfigure(size->width, size->height);
        app_.input(id, *size, loop, *windows_);
    }

    // Visits the windows by identifier; the visitor may remove any of them.
    template <class Visit>
    void for_each_window(Visit visit) {
        if (!windows_) return;
        for (auto it = windows_->begin(); it != windows_->end();) {
            const WindowId id = it->first;
            visit(id);
            it = windows_->upper_bound(id);
        }
    }

    App& app_;
    FramePacer pacer_;
    float step_ = 0.0f;
    KeyboardQuiet keyboard_quiet_;
    WindowFactory<Canvas> factory_;
    std::optional<Windows<Canvas>> windows_;
    bool redraw_requested_ = false;
};

// Runs the loop until something asks it to exit: the window factory runs on
// the first resume, then each pass handles the queued events, redraws, runs
// the updates that are due and sleeps until the next one is. The rate must be
// positive.
// The host owns the application and the loop until it returns; the windows
// are closed before either is dropped.
template <class Canvas, class App>
requires Application<App, Canvas>
void run(App app, EventLoop loop, int updates_per_second, WindowFactory<Canvas> factory) {
    Host<App, Canvas> host(app, updates_per_second, std::move(factory), Clock::now());
    // Desktop systems have no separate start notice: the loop starts resumed.
    host.resume(loop, Clock::now());
    SDL_Event event;
    while (!loop.exiting()) {
        if (!host.has_windows()) {
            // Nothing to update or draw until a resume: wait, do not spin.
            if (wait_for_event(event)) host.handle(loop, event, Clock::now());
            continue;
        }
        // Only what is queued now: a steady stream of input must not keep the
        // pass from reaching its update.
        pump_events();
        while (!loop.exiting() && next_queued_event(event)) {
            host.handle(loop, event, Clock::now());
        }
        if (loop.exiting()) break;
        host.redraw(loop, Clock::now());
        if (loop.exiting()) break;
        const Duration rest = host.update([] { return Clock::now(); });
        sleep_out(rest);
        host.end_frame();
    }
}

}  // namespace velorinth::host
