// The window host: a game-independent layer that creates the window set once
// (windows.hpp), runs the frame loop over it (frame_loop.hpp) and forwards
// window events.
//
// An application implements four operations (the concepts in frame_loop.hpp)
// for its own canvas type; the host keeps one canvas per window but never
// looks inside it. An entry point wires it up like this:
//
//     auto loop = host::EventLoop::create();
//     if (!loop) { fmt::print(stderr, "{}\n", loop.error().message()); return 1; }
//     host::CanvasFactory<Canvas> build = [](host::WindowData& window) { ... };
//     host::run<Canvas>(App::create(), std::move(*loop), 60, host::window_factory(build));
#pragma once

#include "host/code_pages.hpp"
#include "host/event_loop.hpp"
#include "host/events.hpp"
#include "host/frame_loop.hpp"
#include "host/window.hpp"
#include "host/windows.hpp"
