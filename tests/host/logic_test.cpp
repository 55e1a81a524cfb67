// The frame loop's rules without a window system: frame length and sleep,
// the keyboard's quiet time, event translation, and the host's reactions
// driven by hand with a fake clock.
// The replaced global new and delete below pair malloc with free; GCC cannot see that
// pairing through inlined gtest code and warns about a mismatch that is not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <algorithm>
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

using std::chrono::microseconds;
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

TEST(FramePacer, SleepsUntilTheNextUpdateIsDue) {
    FramePacer pacer{frame_duration(60), T0};
    pacer.advance();
    struct Case {
        Duration used;
        Duration rest;
    };
    for (const Case& c :
         {Case{Duration::zero(), nanoseconds(16'666'666)}, Case{milliseconds(10), nanoseconds(6'666'666)},
          Case{nanoseconds(16'666'666), Duration::zero()}, Case{milliseconds(40), Duration::zero()}}) {
        EXPECT_EQ(pacer.rest(T0 + c.used), c.rest) << c.used.count();
        EXPECT_EQ(pacer.behind(T0 + c.used), c.rest == Duration::zero()) << c.used.count();
    }
}

TEST(FramePacer, AnOversleepIsTakenOutOfTheNextFrame) {
    // Every sleep ends 0.4 ms late and every update takes 2 ms: the deadlines
    // still come exactly one frame apart, so a minute holds 3,600 updates.
    FramePacer pacer{frame_duration(60), T0};
    Instant now = T0;
    int updates = 0;
    while (now < T0 + std::chrono::seconds(60)) {
        now += milliseconds(2);
        pacer.advance();
        ++updates;
        now += pacer.rest(now) + microseconds(400);
    }
    EXPECT_EQ(updates, 3600);
}

TEST(FramePacer, DropsABacklogLongerThanTheStallLimit) {
    FramePacer pacer{frame_duration(60), T0};
    pacer.settle(T0 + STALL_LIMIT);
    EXPECT_EQ(pacer.due, T0) << "a backlog up to the limit is caught up";
    pacer.settle(T0 + STALL_LIMIT + milliseconds(1));
    EXPECT_EQ(pacer.due, T0 + STALL_LIMIT + milliseconds(1));
    EXPECT_EQ(pacer.rest(pacer.due), Duration::zero());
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
    EXPECT_EQ((WindowError{Step::Context, "x"}.message()), "Failed to create surface: x");
    EXPECT_EQ((WindowError{Step::Version, "x"}.message()), "Failed to find adapter: x");
    EXPECT_EQ((WindowError{Step::Limits, "x"}.message()), "Failed to create device: x");
    EXPECT_EQ((WindowError{Step::FramebufferFormat, ""}.message()), "Failed to get surface configuration");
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

TEST(EventLoop, RefusesToRunUnseenWithoutADisplay) {
    // SDL would fall back to drawing into memory; the game would run where
    // nobody can see or stop it.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        unsetenv(name);
    }
    auto loop = EventLoop::create();
    for (const Saved& s : saved) {
        if (s.value) setenv(s.name, s.value->c_str(), 1);
    }
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error().message(), "Failed to create event loop: no display to open a window on");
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
    EXPECT_EQ(host.update([] { return T0; }), Duration::zero());
    host.end_frame();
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
    EXPECT_EQ(host.due(), T0) << "the first update is due at the first resume";
}

TEST_F(HostTest, UpdatesWithTheFixedStepAndSleepsUntilTheNextIsDue) {
    host.resume(loop, T0);
    // The update finished 4 ms into the frame: 12.67 ms remain.
    EXPECT_EQ(host.update([] { return T0 + milliseconds(4); }), nanoseconds(12'666'666));
    host.end_frame();
    // The sleep overshot by 1 ms: the next frame is 1 ms shorter, not late.
    EXPECT_EQ(host.update([] { return T0 + milliseconds(18); }), nanoseconds(33'333'332 - 18'000'000));
    EXPECT_EQ(app.steps, (std::vector<float>{0.016666666f, 0.016666666f}));
}

TEST_F(HostTest, RedrawsEveryWindowAfterAFrameEnds) {
    host.resume(loop, T0);
    host.redraw(loop, T0);
    EXPECT_TRUE(app.log.empty()) << "no redraw was asked for yet";
    host.update([] { return T0; });
    host.end_frame();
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
    host.update([] { return T0; });
    host.end_frame();
    host.redraw(loop, T0);
    EXPECT_EQ(app.log[1], "resized 300x200 42");
    EXPECT_EQ(app.log.back(), "present 9 640x400");
}

TEST_F(HostTest, AWindowClosedByTheAppIsNotDrawnAndTheLastOneEndsTheLoop) {
    host.resume(loop, T0);
    host.window_event(loop, 7, CloseRequested{}, T0);
    host.update([] { return T0; });
    host.end_frame();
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
        now += host.update([now] { return now; });
        host.end_frame();
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(app.updates, 100);
    EXPECT_EQ(app.frames, 2 * 99);
}

// An application whose updates and frames take time on a simulated clock.
struct TimedApp {
    Instant* clock = nullptr;
    Duration update_cost{};
    Duration draw_cost{};
    std::vector<Instant> updates{};  // when each update started
    int frames = 0;
    // Updates since the last frame, and the most any frame waited for.
    int run_of_updates = 0;
    int longest_run = 0;
    // One update, once, that blocks for this long (a stall).
    std::optional<std::pair<int, Duration>> stall{};

    void update(float) {
        updates.push_back(*clock);
        *clock += update_cost;
        if (stall && stall->first == static_cast<int>(updates.size())) *clock += stall->second;
        longest_run = std::max(longest_run, ++run_of_updates);
    }
    void render(FakeCanvas&) {
        ++frames;
        run_of_updates = 0;
        *clock += draw_cost;
    }
    void present(FakeCanvas&, WindowData&) {}
    void input(WindowId, const WindowEvent&, EventLoop&, Windows<FakeCanvas>&) {}
};

// The run loop's passes on the simulated clock, every sleep `oversleep` late,
// until `until`.
void simulate(Host<TimedApp, FakeCanvas>& host, EventLoop& loop, Instant& clock, Instant until, Duration oversleep) {
    host.resume(loop, clock);
    while (clock < until) {
        host.redraw(loop, clock);
        const Duration rest = host.update([&clock] { return clock; });
        if (rest > Duration::zero()) clock += rest + oversleep;
        host.end_frame();
    }
}

// How late update n started against its deadline, n frames after the first.
Duration lateness(const TimedApp& app, std::size_t n) {
    return app.updates[n] - (app.updates[0] + static_cast<long>(n) * frame_duration(60));
}

TEST(Host, HoldsSixtyUpdatesASecondWhateverTheUpdateAndTheSleepCost) {
    // Measured on the loop that paced by "now" after the frame: 59.3 updates
    // a second with a free update, 56.0 with a 1 ms one, 50.3 with 3 ms.
    for (const Duration cost :
         {Duration::zero(), Duration(milliseconds(1)), Duration(milliseconds(3)), Duration(milliseconds(12))}) {
        Instant clock = T0;
        TimedApp app{.clock = &clock, .update_cost = cost};
        EventLoop loop;
        int calls = 0;
        Host<TimedApp, FakeCanvas> host{app, 60, two_windows(calls), clock};
        simulate(host, loop, clock, T0 + std::chrono::seconds(61), microseconds(300));
        // Every update starts within the oversleep of its deadline: no drift.
        ASSERT_GE(app.updates.size(), 3600u);
        for (std::size_t n = 0; n < app.updates.size(); ++n) {
            ASSERT_GE(lateness(app, n), Duration::zero()) << n;
            ASSERT_LE(lateness(app, n), microseconds(300)) << n;
        }
        EXPECT_EQ(app.longest_run, 1) << "an update that fits its frame needs no catch-up";
    }
}

TEST(Host, CatchesUpWithFixedStepsWhenDrawingIsSlowerThanTheRate) {
    // Two windows at 25 ms each: 20 frames a second. The updates still come
    // 60 a second, a few in a row between frames, every one the fixed step:
    // update n runs at most one pass (two frames) after it was due.
    Instant clock = T0;
    TimedApp app{.clock = &clock, .update_cost = microseconds(500), .draw_cost = milliseconds(25)};
    EventLoop loop;
    int calls = 0;
    Host<TimedApp, FakeCanvas> host{app, 60, two_windows(calls), clock};
    simulate(host, loop, clock, T0 + std::chrono::seconds(10), microseconds(300));
    ASSERT_GE(app.updates.size(), 590u);
    for (std::size_t n = 0; n < app.updates.size(); ++n) {
        ASSERT_GE(lateness(app, n), Duration::zero()) << n;
        ASSERT_LE(lateness(app, n), milliseconds(2 * 25 + 4)) << n;
    }
    EXPECT_LE(app.longest_run, 1 + MAX_CATCH_UP_UPDATES);
    // A pass draws (50 ms), runs four updates and sleeps out the rest of the
    // fourth frame: 15 passes a second.
    EXPECT_GE(app.frames, 10 * 2 * 14);
}

TEST(Host, AfterALongStallGoesOnAtTheRateInsteadOfBursting) {
    Instant clock = T0;
    TimedApp app{.clock = &clock};
    app.stall = {{60, std::chrono::seconds(2)}};
    EventLoop loop;
    int calls = 0;
    Host<TimedApp, FakeCanvas> host{app, 60, two_windows(calls), clock};
    simulate(host, loop, clock, T0 + std::chrono::seconds(4), Duration::zero());
    const Instant resumed = app.updates[60];
    EXPECT_GE(resumed - app.updates[59], std::chrono::seconds(2));
    EXPECT_EQ(app.longest_run, 1) << "the stalled frames are dropped, not run in a burst";
    ASSERT_GE(app.updates.size(), 60u + 56u);
    for (long n : {1, 2, 30, 55}) {
        EXPECT_EQ(app.updates[60 + n], resumed + n * frame_duration(60)) << n;
    }
}

TEST(Host, CatchesUpAShortHitchWithinAFewFrames) {
    // Update 30 blocks for 100 ms (6 frames): the next passes run the missed
    // updates, at most 1 + MAX_CATCH_UP_UPDATES between two frames, and from
    // the second pass on every update runs when it is due again.
    Instant clock = T0;
    TimedApp app{.clock = &clock};
    app.stall = {{30, milliseconds(100)}};
    EventLoop loop;
    int calls = 0;
    Host<TimedApp, FakeCanvas> host{app, 60, two_windows(calls), clock};
    simulate(host, loop, clock, T0 + std::chrono::seconds(2), Duration::zero());
    EXPECT_EQ(app.longest_run, 1 + MAX_CATCH_UP_UPDATES);
    for (std::size_t n : {0u, 29u, 45u, 100u}) {
        EXPECT_EQ(lateness(app, n), Duration::zero()) << n;
    }
}

}  // namespace
}  // namespace velorinth::host
