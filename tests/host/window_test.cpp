// The host over a real X server (Xvfb) with Mesa's software GL: a window with
// an OpenGL 3.3 core context opens, is resized, gains focus, receives keys
// and a close request from the X server, and the loop holds its update rate.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <epoxy/gl.h>

#include <time.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "tests/host/xvfb.hpp"

namespace velorinth::host {
namespace {

using std::chrono::duration;
using std::chrono::milliseconds;

// What the test canvas learnt about its context when it was built.
struct TestCanvas {
    std::string renderer;
    int width = 0;
    int height = 0;
    bool core = false;
    int frames = 0;
};

std::unique_ptr<TestCanvas> build_test_canvas(WindowData& window) {
    auto canvas = std::make_unique<TestCanvas>();
    canvas->renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    canvas->core = (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    canvas->width = window.width();
    canvas->height = window.height();
    return canvas;
}

// Sends the window an event through the X server, as a window manager or
// another client would.
void send_x_event(SDL_Window* window, XEvent event) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* display = info.info.x11.display;
    event.xany.display = display;
    event.xany.window = info.info.x11.window;
    XSendEvent(display, info.info.x11.window, False, NoEventMask, &event);
    XFlush(display);
}

void send_x_key(SDL_Window* window, KeySym key, bool press, Time time) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.root = DefaultRootWindow(info.info.x11.display);
    event.xkey.keycode = XKeysymToKeycode(info.info.x11.display, key);
    event.xkey.time = time;
    event.xkey.same_screen = True;
    send_x_event(window, event);
}

void send_x_close(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.message_type = XInternAtom(info.info.x11.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(info.info.x11.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    send_x_event(window, event);
}

void push_sdl_window_event(WindowId id, SDL_WindowEventID kind, int data1 = 0, int data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = id;
    event.window.event = kind;
    event.window.data1 = data1;
    event.window.data2 = data2;
    SDL_PushEvent(&event);
}

void push_sdl_key(WindowId id, SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = id;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
}

// What the scripted application saw, kept outside it because the host owns
// the application.
struct Seen {
    std::vector<Clock::time_point> updates;
    std::vector<float> steps;
    std::vector<Resized> resizes;
    std::vector<std::pair<int, int>> configured_sizes;  // the window data when a resize reached the app
    std::vector<KeyboardInput> keys;
    int focus_gained = 0;
    Clock::time_point last_focus{};
    int closes = 0;
    int renders = 0;
    int presents = 0;
    bool present_without_render = false;
    std::vector<std::pair<int, int>> viewports;  // each distinct one a render found, in order
    WindowId id = 0;
};

// Plays a short script on its window from inside the loop, one step when the
// previous one was seen to take effect.
struct ScriptedApp {
    Seen* seen;
    SDL_Window* window = nullptr;
    int stage = 0;
    Clock::time_point stage_start{};
    bool rendered = false;

    void next_stage() {
        ++stage;
        stage_start = Clock::now();
    }

    void update(float step) {
        const auto now = Clock::now();
        seen->updates.push_back(now);
        seen->steps.push_back(step);
        if (window == nullptr) return;
        const auto since_first = now - seen->updates.front();
        const auto in_stage = now - stage_start;
        switch (stage) {
            case 0:  // a real resize; the window usually has the focus already
                SDL_SetWindowSize(window, 640, 400);
                if (seen->focus_gained == 0) SDL_SetWindowInputFocus(window);
                next_stage();
                break;
            case 1:  // after the last focus change has settled: a key from the X server
                if (seen->focus_gained > 0 && now - seen->last_focus > milliseconds(250)) {
                    send_x_key(window, XK_a, true, 1000);
                    next_stage();
                }
                break;
            case 2:
                if (seen->keys.size() == 1) {
                    send_x_key(window, XK_a, false, 1010);
                    next_stage();
                }
                break;
            case 3:  // focus again and at once a key: the key is dropped
                if (seen->keys.size() == 2) {
                    push_sdl_window_event(seen->id, SDL_WINDOWEVENT_FOCUS_GAINED);
                    push_sdl_key(seen->id, SDL_SCANCODE_B);
                    next_stage();
                }
                break;
            case 4:  // a size announced that the drawable does not have
                if (in_stage > milliseconds(100)) {
                    push_sdl_window_event(seen->id, SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0);
                    next_stage();
                }
                break;
            case 5:  // the window manager's close button
                if (since_first >= milliseconds(500)) {
                    send_x_close(window);
                    next_stage();
                }
                break;
            default:
                break;
        }
        // Never hang the suite: whatever did not arrive, close after a while.
        if (since_first > std::chrono::seconds(5)) push_sdl_window_event(seen->id, SDL_WINDOWEVENT_CLOSE);
    }

    void render(TestCanvas& canvas) {
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ++canvas.frames;
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        const std::pair<int, int> size{viewport[2], viewport[3]};
        if (seen->viewports.empty() || seen->viewports.back() != size) seen->viewports.push_back(size);
        ++seen->renders;
        rendered = true;
    }

    void present(TestCanvas&, WindowData& data) {
        if (!rendered) seen->present_without_render = true;
        rendered = false;
        ++seen->presents;
        data.present();
    }

    void input(WindowId id, const WindowEvent& event, EventLoop& loop, Windows<TestCanvas>& windows) {
        // Windows of earlier tests may still have events queued.
        const auto found = windows.find(id);
        if (found == windows.end()) return;
        if (seen->id == 0) {
            window = found->second.data.window();
            seen->id = id;
        }
        if (const auto* resized = std::get_if<Resized>(&event)) {
            seen->resizes.push_back(*resized);
            const auto& data = found->second.data;
            seen->configured_sizes.emplace_back(data.width(), data.height());
        } else if (const auto* key = std::get_if<KeyboardInput>(&event)) {
            seen->keys.push_back(*key);
        } else if (const auto* focus = std::get_if<FocusChanged>(&event)) {
            if (focus->gained) ++seen->focus_gained;
            seen->last_focus = Clock::now();
        } else if (std::holds_alternative<CloseRequested>(event)) {
            ++seen->closes;
            window = nullptr;
            windows.erase(id);
            if (windows.empty()) loop.exit();
        }
    }
};

TEST(CreateWindows, OpensAVelorinthWindowWithAnOpenGl33CoreContextThatCanGoFullScreen) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error().message();
    auto windows = create_windows<TestCanvas>(*loop, build_test_canvas);
    ASSERT_TRUE(windows.has_value());
    ASSERT_EQ(windows->size(), 1u);
    auto& [id, entry] = *windows->begin();
    EXPECT_EQ(id, entry.data.id());
    EXPECT_STREQ(SDL_GetWindowTitle(entry.data.window()), "Velorinth");
    EXPECT_TRUE(SDL_GetWindowFlags(entry.data.window()) & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(entry.canvas->core);
    EXPECT_NE(entry.canvas->renderer.find("llvmpipe"), std::string::npos) << entry.canvas->renderer;
    EXPECT_EQ(entry.canvas->width, 960);
    EXPECT_EQ(entry.canvas->height, 720);
    const SurfaceConfiguration& configuration = entry.data.configuration();
    EXPECT_GE(configuration.gl_major * 10 + configuration.gl_minor, 33);
    EXPECT_FALSE(configuration.format.srgb);
    EXPECT_EQ(configuration.format.red_bits, 8);
    EXPECT_EQ(configuration.swap_interval, 0);
    EXPECT_GE(configuration.max_texture_size, 1024);

    // Borderless full screen on and off, as F11 asks.
    WindowData& data = entry.data;
    EXPECT_FALSE(data.fullscreen());
    EXPECT_TRUE(data.set_fullscreen(true)) << SDL_GetError();
    EXPECT_TRUE(data.fullscreen());
    EXPECT_EQ(SDL_GetWindowFlags(data.window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_TRUE(data.set_fullscreen(false)) << SDL_GetError();
    EXPECT_FALSE(data.fullscreen());
}

// Records the sizes the host hands over, for the tests that drive a host by hand.
struct SizeApp {
    std::vector<Resized> resizes;
    void update(float) {}
    void render(TestCanvas&) {}
    void present(TestCanvas&, WindowData&) {}
    void input(WindowId, const WindowEvent& event, EventLoop&, Windows<TestCanvas>&) {
        if (const auto* resized = std::get_if<Resized>(&event)) resizes.push_back(*resized);
    }
};

// Handles what the window system reports for a while, as the loop does.
template <class App>
void pass_events(Host<App, TestCanvas>& host, EventLoop& loop, milliseconds length) {
    const auto end = Clock::now() + length;
    SDL_Event event;
    while (Clock::now() < end) {
        pump_events();
        while (next_queued_event(event))
            host.handle(loop, event, Clock::now());
        host.redraw(loop, Clock::now());
        host.end_frame();
        SDL_Delay(10);
    }
}

// Xvfb has no window manager: a full-screen request leaves the window as it
// was, while SDL announces the screen's size. The host hands on the size the
// window really has, after the request, after leaving full screen and after
// a real resize.
TEST(Host, FollowsTheDrawablesRealSizeWhenFullScreenIsNotGranted) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error().message();
    SizeApp app;
    Host<SizeApp, TestCanvas> host(app, 60, window_factory<TestCanvas>(build_test_canvas), Clock::now());
    host.resume(*loop, Clock::now());
    ASSERT_NE(host.windows(), nullptr);
    ASSERT_EQ(host.windows()->size(), 1u);
    WindowData& data = host.windows()->begin()->second.data;
    pass_events(host, *loop, milliseconds(200));

    struct Step {
        const char* what;
        std::function<void()> act;
        Resized size;
    };
    const Step steps[] = {
        {"full screen asked", [&] { EXPECT_TRUE(data.set_fullscreen(true)) << SDL_GetError(); }, {960, 720}},
        {"windowed again", [&] { EXPECT_TRUE(data.set_fullscreen(false)) << SDL_GetError(); }, {960, 720}},
        {"resized", [&] { SDL_SetWindowSize(data.window(), 800, 500); }, {800, 500}},
    };
    for (const Step& step : steps) {
        app.resizes.clear();
        step.act();
        pass_events(host, *loop, milliseconds(300));
        EXPECT_EQ(data.drawable_size(), step.size) << step.what;
        EXPECT_EQ(std::make_pair(data.width(), data.height()), std::make_pair(step.size.width, step.size.height))
            << step.what;
        ASSERT_FALSE(app.resizes.empty()) << step.what << ": the window system said nothing";
        EXPECT_EQ(app.resizes.back(), step.size) << step.what;
    }
    // What makes this test worth having: SDL itself believes the screen's size.
    int believed_width = 0;
    int believed_height = 0;
    EXPECT_TRUE(data.set_fullscreen(true));
    SDL_GetWindowSize(data.window(), &believed_width, &believed_height);
    EXPECT_EQ(std::make_pair(believed_width, believed_height), std::make_pair(1280, 1024));
}

// The icon a window is given, as the X server holds it for a desktop to read. (Its class is read
// from the environment when SDL's video starts, which this program's test environment does first;
// the end-to-end test checks it on the game's own window.)
TEST(CreateWindows, TheWindowShowsTheIconItIsGiven) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error().message();
    auto windows = create_windows<TestCanvas>(*loop, build_test_canvas);
    ASSERT_TRUE(windows.has_value());
    WindowData& data = windows->begin()->second.data;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(data.window(), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* display = info.info.x11.display;
    const Window window = info.info.x11.window;

    // Red, green, half-transparent blue and nothing, as 2 x 2 pixels of RGBA.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 0, 0, 0, 0};
    EXPECT_FALSE(data.set_icon(3, rgba));
    ASSERT_TRUE(data.set_icon(2, rgba));
    XSync(display, False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* property = nullptr;
    ASSERT_EQ(XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 64, False,
                                 AnyPropertyType, &type, &format, &items, &after, &property),
              Success);
    ASSERT_NE(property, nullptr);
    // Width, height, then each pixel as ARGB; Xlib hands 32-bit items over as longs, which the
    // window system may have sign-extended.
    std::vector<std::uint32_t> icon;
    for (unsigned long i = 0; i < items; ++i)
        icon.push_back(static_cast<std::uint32_t>(reinterpret_cast<const unsigned long*>(property)[i] & 0xFFFFFFFFu));
    XFree(property);
    EXPECT_EQ(format, 32);
    EXPECT_EQ(icon, (std::vector<std::uint32_t>{2, 2, 0xFFFF0000, 0xFF00FF00, 0x800000FF, 0x00000000}));
}

TEST(CreateWindows, ACanvasFailureIsReportedAndEndsTheLoop) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error().message();
    Seen seen;
    // The canvas builder says what went wrong; the host adds nothing to it.
    CanvasFactory<TestCanvas> failing = [](WindowData&) -> std::unique_ptr<TestCanvas> {
        std::fputs("Failed to create canvas: no shaders today\n", stderr);
        return nullptr;
    };
    testing::internal::CaptureStderr();
    run<TestCanvas>(ScriptedApp{&seen}, std::move(*loop), 60, window_factory(failing));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create canvas: no shaders today\n");
    EXPECT_TRUE(seen.updates.empty());
    EXPECT_EQ(seen.renders, 0);
}

TEST(Run, DrivesARealWindowAtTheFixedRate) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error().message();
    Seen seen;
    timespec cpu_before{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_before);
    const auto started = Clock::now();
    run<TestCanvas>(ScriptedApp{&seen}, std::move(*loop), 60, window_factory<TestCanvas>(build_test_canvas));
    timespec cpu_after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_after);
    const double cpu_seconds =
        static_cast<double>(cpu_after.tv_sec - cpu_before.tv_sec) + (cpu_after.tv_nsec - cpu_before.tv_nsec) * 1e-9;

    ASSERT_FALSE(seen.updates.empty());
    // The window manager's close ended the loop, after half a second.
    EXPECT_EQ(seen.closes, 1);
    const auto elapsed = duration<double>(seen.updates.back() - seen.updates.front()).count();
    EXPECT_GE(elapsed, 0.45);
    EXPECT_LT(elapsed, 4.0) << "the script stalled";

    // Update n is due n frames after the loop's first frame mark, which is
    // set after `started`: a loop that fell behind (the first update itself
    // may be late, and a loaded CI runner drawing with a software rasteriser
    // falls behind often) catches up a few updates at a time, but never runs
    // an update before it is due. Bounds taken from the first update instead
    // would fail whenever that update was late and the loop caught up.
    const auto frame = frame_duration(60);
    for (std::size_t n = 0; n < seen.updates.size(); ++n) {
        EXPECT_GE(seen.updates[n] - started, static_cast<long>(n) * frame) << n;
    }
    int first_half_second = 0;
    for (auto at : seen.updates)
        first_half_second += at - started < milliseconds(500);
    EXPECT_LE(first_half_second, 31);
    // And it does run: the loop is never starved for a whole half second.
    int half_second_after_first = 0;
    for (auto at : seen.updates)
        half_second_after_first += at - seen.updates.front() < milliseconds(500);
    EXPECT_GE(half_second_after_first, 5);
    for (float step : seen.steps)
        EXPECT_EQ(step, 0.016666666f);
    // The loop sleeps out its frames: waiting in a spin would keep this
    // thread busy the whole time.
    EXPECT_LT(cpu_seconds, 0.5 * elapsed);

    // A redraw after every pass's updates (one, or a few when catching up):
    // render then present.
    EXPECT_FALSE(seen.present_without_render);
    EXPECT_EQ(seen.renders, seen.presents);
    EXPECT_GE((seen.renders + 1) * (1 + MAX_CATCH_UP_UPDATES), static_cast<int>(seen.updates.size()) - 1);
    EXPECT_LE(seen.renders, static_cast<int>(seen.updates.size()));

    // The real resize reached the window data before the app saw it; the
    // notice of a size of nothing, which the window never had, came with the
    // size the drawable really has.
    ASSERT_GE(seen.resizes.size(), 2u);
    EXPECT_EQ(seen.resizes.front(), (Resized{640, 400}));
    EXPECT_EQ(seen.configured_sizes.front(), std::make_pair(640, 400));
    EXPECT_EQ(seen.resizes.back(), (Resized{640, 400}));
    EXPECT_EQ(seen.configured_sizes.back(), std::make_pair(640, 400));
    // The size reached GL's viewport before the next frame was drawn (the
    // first frames may come before the server has resized the window).
    if (!seen.viewports.empty() && seen.viewports.front() == std::make_pair(960, 720)) {
        seen.viewports.erase(seen.viewports.begin());
    }
    EXPECT_EQ(seen.viewports, (std::vector<std::pair<int, int>>{{640, 400}}));

    // The key from the X server arrived; the one right after a focus gain did not.
    EXPECT_GE(seen.focus_gained, 2);
    ASSERT_EQ(seen.keys.size(), 2u);
    EXPECT_EQ(seen.keys[0], (KeyboardInput{SDL_SCANCODE_A, true, false}));
    EXPECT_EQ(seen.keys[1], (KeyboardInput{SDL_SCANCODE_A, false, false}));
}

// Every test here needs the server; it starts before the first one.
testing::Environment* const XVFB = testing::AddGlobalTestEnvironment(new testing_support::XvfbServer);

}  // namespace
}  // namespace velorinth::host
