// The window set the frame loop keeps, and the factories an entry point hands
// it: one window with its OpenGL context and the application's canvas over it.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "host/event_loop.hpp"
#include "host/window.hpp"

namespace velorinth::host {

// One window as the host keeps it: the window with its context, and the
// application's canvas that draws into it.
template <class Canvas>
struct WindowEntry {
    WindowData data;
    std::unique_ptr<Canvas> canvas;

    WindowEntry(WindowData window_data, std::unique_ptr<Canvas> window_canvas)
        : data(std::move(window_data)), canvas(std::move(window_canvas)) {}
    WindowEntry(WindowEntry&&) noexcept = default;
    WindowEntry& operator=(WindowEntry&&) noexcept = default;
    // The canvas's GL objects belong to this window's context, which must be
    // current (and still alive) when they are deleted.
    ~WindowEntry() {
        if (canvas) {
            data.make_current();
            canvas.reset();
        }
    }
};

// The window set, by window identifier. Removing an entry closes its window.
template <class Canvas>
using Windows = std::map<WindowId, WindowEntry<Canvas>>;

// Builds the window set; called once, on the first resume. It may ask the
// loop to exit (and return an empty set) when the windows cannot be made.
template <class Canvas>
using WindowFactory = std::function<Windows<Canvas>(EventLoop&)>;

// Builds the canvas for a window whose context is current, sized to the
// window's configuration. It reports its own failure (the canvas's message
// says best what went wrong) and then returns null.
template <class Canvas>
using CanvasFactory = std::function<std::unique_ptr<Canvas>(WindowData&)>;

// Creates the window, its context and its canvas. Each failure writes its
// "Failed to ..." line to standard error and yields nothing.
template <class Canvas>
std::optional<Windows<Canvas>> create_windows(EventLoop& loop, const CanvasFactory<Canvas>& build_canvas) {
    (void)loop;  // SDL keeps its window system global; the parameter marks that the loop must be running
    auto data = create_window_data();
    if (!data) {
        std::fprintf(stderr, "%s\n", data.error().message().c_str());
        return std::nullopt;
    }
    // 7. The canvas, over the configured context; the builder has said why
    // when there is none.
    auto canvas = build_canvas(*data);
    if (canvas == nullptr) return std::nullopt;
    // 8. One entry under the window's identifier.
    const WindowId id = data->id();
    Windows<Canvas> windows;
    windows.emplace(id, WindowEntry<Canvas>(std::move(*data), std::move(canvas)));
    return windows;
}

// The window factory an entry point hands to `run`: create_windows, and when
// that fails, end the loop with an empty window set.
template <class Canvas>
WindowFactory<Canvas> window_factory(CanvasFactory<Canvas> build_canvas) {
    return [build_canvas = std::move(build_canvas)](EventLoop& loop) {
        auto windows = create_windows<Canvas>(loop, build_canvas);
        if (!windows) {
            loop.exit();
            return Windows<Canvas>{};
        }
        return std::move(*windows);
    };
}

}  // namespace velorinth::host
