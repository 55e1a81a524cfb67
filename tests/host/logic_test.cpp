// The frame loop's rules without a window system: frame length and sleep,
// the keyboard's quiet time, event translation, and the host's reactions
// driven by hand with a fake clock.
// The replaced global new and delete below pair malloc with free; GCC cannot see that
// pairing through inlined gtest code and warns about a mismatch that is not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host/host.hpp"

// Counts every allocation of the program, for the idle-frame check below.
std::atomic<long> allocations{0};

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
// Not inlined: GCC would otherwise see memory from operator new reach free()
// and call the deliberate pairing a mismatch.
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace velorinth::host {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

const Instant T0 = Instant{} + std::chrono::hours(1);

TEST(FrameDuration, IsOneSecondOverTheRate) {
    struct Case {
        int rate;
        Duration frame;
    };
    for (const Case& c : {Case{60, nanoseconds(16'666'666)}, Case{1, std::chrono::seconds(1)},
                          Case{144, nanoseconds(6'944'444)}, Case{1000, milliseconds(1)}}) {
        EXPECT_EQ(frame_duration(c.rate), c.frame) << c.rate;
    }
}

TEST(FrameDuration, StepIsTheFrameInSecondsAsFloat) {
    EXPECT_EQ(step_seconds(frame_duration(60)), 0.016666666f);
    EXPECT_EQ(step_seconds(frame_duration(1)), 1.0f);
    EXPECT_EQ(step_seconds(milliseconds(1500)), 1.5f);
}

TEST(FramePacer, SleepsOutWhatTheFrameDidNotUse) {
    const FramePacer pacer{frame_duration(60), T0};
    struct Case {
        Duration used;
        Duration rest;
    };
    for (const Case& c :
         {Case{Duration::zero(), nanoseconds(16'666'666)}, Case{milliseconds(10), nanoseconds(6'666'666)},
          Case{nanoseconds(16'666'666), Duration::zero()}, Case{milliseconds(40), Duration::zero()}}) {
        EXPECT_EQ(pacer.rest(T0 + c.used), c.rest) << c.used.count();
    }
}

TEST(KeyboardQuiet, DropsKeysForFiftyMillisecondsAfterFocusIsGained) {
    KeyboardQuiet quiet;
    EXPECT_FALSE(quiet.drops_keys(T0));
    quiet.focus_changed(true, T0);
    EXPECT_TRUE(quiet.drops_keys(T0));
    EXPECT_TRUE(quiet.drops_keys(T0 + milliseconds(50) - nanoseconds(1)));
    EXPECT_FALSE(quiet.drops_keys(T0 + milliseconds(50)));
    quiet.focus_changed(true, T0 + milliseconds(100));
    EXPECT_TRUE(quiet.drops_keys(T0 + milliseconds(120)));
    quiet.focus_changed(false, T0 + milliseconds(120));
    EXPECT_FALSE(quiet.drops_keys(T0 + milliseconds(121)));
}

TEST(Resize, EachSideIsAtLeastOnePixel) {
    EXPECT_EQ(at_least_one_pixel(-5), 1);
    EXPECT_EQ(at_least_one_pixel(0), 1);
    EXPECT_EQ(at_least_one_pixel(1), 1);
    EXPECT_EQ(at_least_one_pixel(1920), 1920);
}

SDL_Event window_sdl_event(Uint8 kind, Sint32 data1 = 0, Sint32 data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = 3;
    event.window.event = kind;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

SDL_Event key_sdl_event(Uint32 type, SDL_Scancode scancode, Uint8 repeat) {
    SDL_Event event{};
    event.type = type;
    event.key.windowID = 3;
    event.key.keysym.scancode = scancode;
    event.key.repeat = repeat;
    return event;
}

TEST(RouteEvent, TranslatesWindowAndKeyboardEvents) {
    struct Case {
        const char* name;
        SDL_Event event;
        std::optional<RoutedEvent> routed;
    };
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event button{};
    button.type = SDL_CONTROLLERBUTTONDOWN;
    const Case cases[] = {
        {"size changed", window_sdl_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600), RoutedEvent{3, Resized{800, 600}}},
        {"size changed to nothing", window_sdl_event(SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0),
         RoutedEvent{3, Resized{1, 1}}},
        {"resized notice", window_sdl_event(SDL_WINDOWEVENT_RESIZED, 800, 600), std::nullopt},
        {"close", window_sdl_event(SDL_WINDOWEVENT_CLOSE), RoutedEvent{3, CloseRequested{}}},
        {"focus gained", window_sdl_event(SDL_WINDOWEVENT_FOCUS_GAINED), RoutedEvent{3, FocusChanged{true}}},
        {"focus lost", window_sdl_event(SDL_WINDOWEVENT_FOCUS_LOST), RoutedEvent{3, FocusChanged{false}}},
        {"moved", window_sdl_event(SDL_WINDOWEVENT_MOVED, 10, 10), RoutedEvent{3, OtherWindowEvent{}}},
        {"key down", key_sdl_event(SDL_KEYDOWN, SDL_SCANCODE_F11, 0),
         RoutedEvent{3, KeyboardInput{SDL_SCANCODE_F11, true, false}}},
        {"key repeat", key_sdl_event(SDL_KEYDOWN, SDL_SCANCODE_A, 1),
         RoutedEvent{3, KeyboardInput{SDL_SCANCODE_A, true, true}}},
        {"key up", key_sdl_event(SDL_KEYUP, SDL_SCANCODE_A, 0),
         RoutedEvent{3, KeyboardInput{SDL_SCANCODE_A, false, false}}},
        {"quit", quit, std::nullopt},
        {"gamepad", button, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(route_event(c.event), c.routed) << c.name;
    }
}

TEST(Messages, RenderTheFixedPrefixes) {
    using Step = WindowError::Step;
    EXPECT_EQ((WindowError{Step::Window, "no display"}.message()), "Failed to create window: no display");
    EXPECT_EQ((WindowError{Step::Surface, "x"}.message()), "Failed to create surface: x");
    EXPECT_EQ((WindowError{Step::Adapter, "x"}.message()), "Failed to find adapter: x");
    EXPECT_EQ((WindowError{Step::Device, "x"}.message()), "Failed to create device: x");
    EXPECT_EQ((WindowError{Step::Configuration, ""}.message()), "Failed to get surface configuration");
    EXPECT_EQ(EventLoopError{"no video"}.message(), "Failed to create event loop: no video");
}

TEST(EventLoop, FailsWithTheWindowSystemsReason) {
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    auto loop = EventLoop::create();
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_FALSE(loop.has_value());
    EXPECT_FALSE(loop.error().reason.empty());
    EXPECT_EQ(loop.error().message(), "Failed to create event loop: " + loop.error().reason);
}

// A canvas the host only carries around.
struct FakeCanvas {
    WindowId window = 0;
};

std::string describe(const WindowEvent& event) {
    struct Describe {
        std::string operator()(const Resized& e) const { return fmt::format("resized {}x{}", e.width, e.height); }
        std::string operator()(const CloseRequested&) const { return "close"; }
        std::string operator()(const FocusChanged& e) const { return e.gained ? "focus" : "blur"; }
        std::string operator()(const KeyboardInput& e) const {
            return fmt::format("key {} {}{}", static_cast<int>(e.scancode), e.pressed ? "down" : "up",
                               e.repeat ? " repeat" : "");
        }
        std::string operator()(const RedrawRequested&) const { return "redraw"; }
        std::string operator()(const OtherWindowEvent&) const { return "other"; }
    };
    return std::visit(Describe{}, event);
}

// Writes down every call in order; closes a window on request.
struct LogApp {
    std::vector<std::string> log;
    std::vector<float> steps;

    void update(float step) { steps.push_back(step); }
    void render(FakeCanvas& canvas) { log.push_back(fmt::format("render {}", canvas.window)); }
    void present(FakeCanvas& canvas, WindowData& data) {
        log.push_back(fmt::format("present {} {}x{}", canvas.window, data.width(), data.height()));
    }
    void input(WindowId id, const WindowEvent& event, EventLoop& loop, Windows<FakeCanvas>& windows) {
        log.push_back(fmt::format("{} {}", describe(event), id));
        if (std::holds_alternative<CloseRequested>(event)) {
            windows.erase(id);
            if (windows.empty()) loop.exit();
        }
    }
};

WindowFactory<FakeCanvas> two_windows(int& calls) {
    return [&calls](EventLoop&) {
        ++calls;
        Windows<FakeCanvas> windows;
        for (WindowId id : {7u, 9u}) {
            windows.emplace(id, WindowEntry<FakeCanvas>(WindowData{}, std::make_unique<FakeCanvas>(id)));
        }
        return windows;
    };
}

struct HostTest : testing::Test {
    LogApp app;
    EventLoop loop;
    int factory_calls = 0;
    Host<LogApp, FakeCanvas> host{app, 60, two_windows(factory_calls), T0};
};

TEST_F(HostTest, DropsEventsAndSkipsUpdatesBeforeTheFirstResume) {
    host.window_event(loop, 7, KeyboardInput{SDL_SCANCODE_A, true, false}, T0);
    EXPECT_EQ(host.update(T0), Duration::zero());
    host.end_frame(T0);
    host.redraw(loop, T0);
    EXPECT_TRUE(app.log.empty());
    EXPECT_TRUE(app.steps.empty());
    EXPECT_FALSE(host.has_windows());
}

TEST_F(HostTest, RunsTheFactoryOnceOnTheFirstResume) {
    host.resume(loop, T0);
    host.resume(loop, T0 + milliseconds(5));
    EXPECT_EQ(factory_calls, 1);
    ASSERT_NE(host.windows(), nullptr);
    EXPECT_EQ(host.windows()->size(), 2u);
}

TEST_F(HostTest, UpdatesWithTheFixedStepAndSleepsOutTheFrame) {
    host.resume(loop, T0);
    // The update finished 4 ms into the frame: 12.67 ms remain.
    EXPECT_EQ(host.update(T0 + milliseconds(4)), nanoseconds(12'666'666));
    host.end_frame(T0 + nanoseconds(16'666'666));
    // A frame that took 30 ms gets the same step and no sleep.
    EXPECT_EQ(host.update(T0 + milliseconds(47)), Duration::zero());
    EXPECT_EQ(app.steps, (std::vector<float>{0.016666666f, 0.016666666f}));
}

TEST_F(HostTest, RedrawsEveryWindowAfterAFrameEnds) {
    host.resume(loop, T0);
    host.redraw(loop, T0);
    EXPECT_TRUE(app.log.empty()) << "no redraw was asked for yet";
    host.update(T0);
    host.end_frame(T0 + milliseconds(17));
    host.redraw(loop, T0 + milliseconds(17));
    host.redraw(loop, T0 + milliseconds(18));
    EXPECT_EQ(app.log, (std::vector<std::string>{"redraw 7", "render 7", "present 7 1x1", "redraw 9", "render 9",
                                                 "present 9 1x1"}));
}

TEST_F(HostTest, DropsKeysDuringTheQuietTimeAfterFocus) {
    host.resume(loop, T0);
    host.window_event(loop, 7, FocusChanged{true}, T0);
    host.window_event(loop, 7, KeyboardInput{SDL_SCANCODE_A, true, false}, T0 + milliseconds(49));
    host.window_event(loop, 7, KeyboardInput{SDL_SCANCODE_B, true, false}, T0 + milliseconds(50));
    host.window_event(loop, 7, FocusChanged{true}, T0 + milliseconds(60));
    host.window_event(loop, 7, FocusChanged{false}, T0 + milliseconds(61));
    host.window_event(loop, 7, KeyboardInput{SDL_SCANCODE_C, false, false}, T0 + milliseconds(62));
    EXPECT_EQ(app.log,
              (std::vector<std::string>{"focus 7", fmt::format("key {} down 7", int{SDL_SCANCODE_B}), "focus 7",
                                        "blur 7", fmt::format("key {} up 7", int{SDL_SCANCODE_C})}));
}

TEST_F(HostTest, ResizeReconfiguresTheWindowBeforeTheAppSeesIt) {
    host.resume(loop, T0);
    host.window_event(loop, 9, Resized{640, 400}, T0);
    host.window_event(loop, 42, Resized{300, 200}, T0);  // no such window: only forwarded
    EXPECT_EQ(host.windows()->at(9).data.width(), 640);
    EXPECT_EQ(host.windows()->at(9).data.height(), 400);
    EXPECT_EQ(host.windows()->at(7).data.width(), 1);
    host.update(T0);
    host.end_frame(T0);
    host.redraw(loop, T0);
    EXPECT_EQ(app.log[1], "resized 300x200 42");
    EXPECT_EQ(app.log.back(), "present 9 640x400");
}

TEST_F(HostTest, AWindowClosedByTheAppIsNotDrawnAndTheLastOneEndsTheLoop) {
    host.resume(loop, T0);
    host.window_event(loop, 7, CloseRequested{}, T0);
    host.update(T0);
    host.end_frame(T0);
    host.redraw(loop, T0);
    EXPECT_FALSE(loop.exiting());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    host.handle(loop, quit, T0);
    EXPECT_TRUE(loop.exiting());
    EXPECT_TRUE(host.windows()->empty());
    EXPECT_EQ(app.log, (std::vector<std::string>{"close 7", "redraw 9", "render 9", "present 9 1x1", "close 9"}));
}

// Counts calls without allocating.
struct QuietApp {
    int updates = 0;
    int frames = 0;
    int events = 0;
    void update(float) { ++updates; }
    void render(FakeCanvas&) { ++frames; }
    void present(FakeCanvas&, WindowData&) {}
    void input(WindowId, const WindowEvent&, EventLoop&, Windows<FakeCanvas>&) { ++events; }
};

TEST(Host, AnIdleFrameAllocatesNothing) {
    QuietApp app;
    EventLoop loop;
    int factory_calls = 0;
    Host<QuietApp, FakeCanvas> host{app, 60, two_windows(factory_calls), T0};
    host.resume(loop, T0);
    const long before = allocations.load();
    Instant now = T0;
    for (int pass = 0; pass < 100; ++pass) {
        host.window_event(loop, 7, KeyboardInput{SDL_SCANCODE_A, pass % 2 == 0, false}, now);
        host.window_event(loop, 9, Resized{800 + pass, 600}, now);
        host.redraw(loop, now);
        now += host.update(now);
        host.end_frame(now);
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(app.updates, 100);
    EXPECT_EQ(app.frames, 2 * 99);
}

}  // namespace
}  // namespace velorinth::host
