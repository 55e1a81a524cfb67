// The App's rules over a real canvas on the headless GL context and the host
// driven by hand: the scale and visible area, resizing, F11, focus, the
// portal's pause, quit and close; and the lock that keeps a fight on the beat
// the player hears, against music this test pulls itself.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "canvas/headless.hpp"
#include "game/app.hpp"
#include "music/mix/mixer.hpp"

namespace velorinth {
namespace {

using std::chrono::milliseconds;
using Instant = host::Instant;

constexpr float STEP = 1.0f / 60.0f;
const Instant T0 = Instant{} + std::chrono::hours(1);

// A music output that only queues; the test pulls the mixes itself.
struct Output final : music::MusicOutput {
    std::vector<std::unique_ptr<music::MasterMix>>* mixes;
    bool* paused;
    explicit Output(std::vector<std::unique_ptr<music::MasterMix>>* queue, bool* pause_flag)
        : mixes(queue), paused(pause_flag) {}
    void append(std::unique_ptr<music::MasterMix> mix) override { mixes->push_back(std::move(mix)); }
    void pause() override { *paused = true; }
    void resume() override { *paused = false; }
    bool is_paused() const override { return *paused; }
    void stop() override {}
    void set_speed(float) override {}
    void seek(double) override {}
    std::size_t queued() const override { return mixes->size(); }
};

struct Music {
    std::vector<std::unique_ptr<music::MasterMix>> mixes;
    bool paused = false;

    // Plays this many seconds of the newest mix, as a device would.
    void pull(double seconds) {
        ASSERT_FALSE(mixes.empty());
        const auto frames = static_cast<std::size_t>(std::lround(seconds * 44'100.0));
        std::vector<float> buffer(frames * 2);
        mixes.back()->fill(buffer.data(), frames);
    }
};

struct Backend final : music::MusicBackend {
    Music* music;
    explicit Backend(Music* heard) : music(heard) {}
    std::unique_ptr<music::MusicOutput> create_output() override {
        return std::make_unique<Output>(&music->mixes, &music->paused);
    }
    std::chrono::duration<double> output_latency() const override { return {}; }
};

// Lumen's three phase songs, short and quiet, at the fight's tempo.
std::vector<music::TrackSource> fight_songs() {
    std::vector<music::TrackSource> sources;
    for (int phase = 1; phase <= 3; ++phase) {
        const std::string name = "lumen" + std::to_string(phase);
        sources.emplace_back(name + ".track", "# Songs\n## " + name + "\n@tempo 112\n@length 32\n@layer " + name +
                                                  "_pad\n@jump " + name + "\n# Layers\n## " + name +
                                                  "_pad\n@loop 32\ntriangle 0 0 1\n");
    }
    return sources;
}

// The shared headless context the canvases draw with.
canvas::headless::Headless& context() {
    static canvas::headless::Headless device = [] {
        auto created = canvas::headless::Headless::blocking();
        if (!created) {
            std::fprintf(stderr, "headless context: %s\n", created.error().message().c_str());
            std::abort();
        }
        return std::move(*created);
    }();
    return device;
}

App quiet_app(Audio audio = Audio::silent()) {
    return App::with(Game::create(Save{}, std::move(audio), false), Input::with(input::Controls::with_layer(nullptr)));
}

// One window without a window system, with a real canvas.
AppWindows one_window(host::WindowId id = 7) {
    context();
    auto canvas = build_canvas(960, 720);
    EXPECT_TRUE(canvas.has_value());
    AppWindows windows;
    windows.emplace(id, host::WindowEntry<canvas::Canvas>(host::WindowData{},
                                                          std::make_unique<canvas::Canvas>(std::move(*canvas))));
    return windows;
}

host::KeyboardInput key(SDL_Scancode scancode, bool pressed = true, bool repeat = false) {
    return {scancode, pressed, repeat};
}

struct AppTest : testing::Test {
    App app = quiet_app();
    AppWindows windows = one_window();
    host::EventLoop loop;

    void send(const host::WindowEvent& event) { app.input(7, event, loop, windows); }
    FrameInput poll() { return app.front.poll(STEP); }
};

TEST_F(AppTest, ScaleFitsTheDesignAreaAndCentresTheRest) {
    struct Case {
        int width, height;
        View view;
    };
    const Case cases[] = {
        {960, 720, {1.0f, 480.0f, 360.0f}},
        {1920, 960, {4.0f / 3.0f, 720.0f, 360.0f}},
        {800, 1200, {800.0f / 960.0f, 480.0f, 720.0f}},
        {1, 1, {0.01f, 50.0f, 50.0f}},
    };
    EXPECT_EQ(app.view().scale, 1.0f) << "the design size until the first resize";
    for (const Case& c : cases) {
        send(host::Resized{c.width, c.height});
        EXPECT_NEAR(app.view().scale, c.view.scale, 1e-6f) << c.width << "x" << c.height;
        EXPECT_NEAR(app.view().half_width, c.view.half_width, 1e-3f) << c.width << "x" << c.height;
        EXPECT_NEAR(app.view().half_height, c.view.half_height, 1e-3f) << c.width << "x" << c.height;
        EXPECT_EQ(windows.at(7).canvas->width(), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(windows.at(7).canvas->height(), static_cast<std::uint32_t>(c.height));
    }
}

TEST_F(AppTest, AWindowResizedToNothingIsOnePixel) {
    send(host::Resized{0, -3});
    EXPECT_EQ(app.window_width, 1.0f);
    EXPECT_EQ(app.window_height, 1.0f);
    EXPECT_EQ(windows.at(7).data.width(), 1);
    EXPECT_EQ(windows.at(7).canvas->height(), 1u);
    // And the frame still records and flushes at that size.
    app.render(*windows.at(7).canvas);
    windows.at(7).canvas->discard();
}

TEST_F(AppTest, F11TogglesFullScreenOncePerPressAndNeverOnAutoRepeat) {
    send(key(SDL_SCANCODE_F11));
    EXPECT_TRUE(app.game.save.fullscreen);
    send(key(SDL_SCANCODE_F11, true, true));
    send(key(SDL_SCANCODE_F11, true, true));
    EXPECT_TRUE(app.game.save.fullscreen) << "auto-repeat toggles nothing";
    send(key(SDL_SCANCODE_F11, false));
    send(key(SDL_SCANCODE_F11));
    EXPECT_FALSE(app.game.save.fullscreen);
    EXPECT_TRUE(app.front.controls.held_keys().test(static_cast<std::size_t>(input::Key::F11)));
}

TEST_F(AppTest, AutoRepeatAndUnknownKeysDoNotReachTheControls) {
    send(key(SDL_SCANCODE_DOWN));
    EXPECT_EQ(poll().step, (MenuStep{0, 1}));
    send(key(SDL_SCANCODE_DOWN, true, true));
    send(key(SDL_SCANCODE_UNKNOWN));
    EXPECT_EQ(poll().step, (MenuStep{0, 0})) << "the host's auto-repeat is no new press";
    send(key(SDL_SCANCODE_DOWN, false));
    EXPECT_TRUE(app.front.controls.held_keys().none());
}

TEST_F(AppTest, LosingFocusReleasesEveryHeldKey) {
    send(key(SDL_SCANCODE_LEFT));
    send(key(SDL_SCANCODE_SPACE));
    EXPECT_EQ(poll().movement.x, -1.0f);
    send(host::FocusChanged{false});
    const FrameInput after = poll();
    EXPECT_EQ(after.movement.x, 0.0f);
    EXPECT_FALSE(after.throttle);
    // The key's release arrives while the window is in the background: nothing.
    send(key(SDL_SCANCODE_LEFT, false));
    EXPECT_TRUE(app.front.controls.held_keys().none());
}

TEST_F(AppTest, AQuitRequestEndsTheLoopAtTheNextEvent) {
    app.game.quit_requested = true;
    send(host::RedrawRequested{});
    EXPECT_TRUE(loop.exiting());
    EXPECT_EQ(windows.size(), 1u) << "the event itself is ignored";
}

TEST_F(AppTest, ClosingTheLastWindowEndsTheLoop) {
    send(host::CloseRequested{});
    EXPECT_TRUE(windows.empty());
    EXPECT_TRUE(loop.exiting());
}

TEST(AppHost, KeysWithinFiftyMillisecondsOfFocusAreNotSeenByTheGame) {
    App app = quiet_app();
    host::Host<App, canvas::Canvas> driver(
        app, 60, [](host::EventLoop&) { return one_window(); }, T0);
    host::EventLoop loop;
    driver.resume(loop, T0);
    driver.window_event(loop, 7, host::FocusChanged{true}, T0);
    driver.window_event(loop, 7, key(SDL_SCANCODE_RETURN), T0 + milliseconds(30));
    EXPECT_FALSE(app.front.poll(STEP).confirm);
    driver.window_event(loop, 7, key(SDL_SCANCODE_RETURN, false), T0 + milliseconds(40));
    driver.window_event(loop, 7, key(SDL_SCANCODE_RETURN), T0 + milliseconds(50));
    EXPECT_TRUE(app.front.poll(STEP).confirm);
}

TEST(AppHost, DrawsAndPresentsEachFrameIntoItsCanvas) {
    App app = quiet_app();
    host::Host<App, canvas::Canvas> driver(
        app, 60, [](host::EventLoop&) { return one_window(); }, T0);
    host::EventLoop loop;
    driver.resume(loop, T0);
    driver.update([] { return T0; });
    driver.end_frame();
    driver.redraw(loop, T0);
    // No window to show it in: the frame is dropped, the canvas ready for the next.
    EXPECT_FLOAT_EQ(app.game.clock, STEP);
    EXPECT_FALSE(loop.exiting());
}

// A game in a fight against Lumen, with music the test plays by hand.
struct FightTest : testing::Test {
    Music music;
    App app = quiet_app(Audio::with_backend(std::make_unique<Backend>(&music), fight_songs()));
    const double frame = STEP;

    void SetUp() override {
        app.game.start_fight(0);
        // The song renders on the render pool; the audio front takes it when it is ready.
        for (int wait = 0; wait < 5000 && app.game.audio.player().is_starting(); ++wait) {
            app.game.audio.update(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(music.mixes.size(), 1u);
    }
    void TearDown() override { portal() = Portal{}; }
    scene::Fight& fight() { return std::get<scene::Fight>(app.game.scene); }
    double battle_seconds() { return fight().battle.elapsed; }
};

TEST_F(FightTest, LosingFocusOpensTheFightsOwnPauseMenu) {
    AppWindows windows = one_window();
    host::EventLoop loop;
    app.update(STEP);
    app.input(7, host::FocusChanged{false}, loop, windows);
    EXPECT_EQ(fight().mode, PauseMode::Menu);
    EXPECT_EQ(fight().pause_cursor, 0u);
    EXPECT_TRUE(music.paused);
    // Back in front, the menu waits for the player.
    app.input(7, host::FocusChanged{true}, loop, windows);
    app.update(STEP);
    EXPECT_EQ(fight().mode, PauseMode::Menu);
    EXPECT_TRUE(music.paused);
}

TEST_F(FightTest, LosingFocusOutsideARunningUndecidedFightChangesNothing) {
    AppWindows windows = one_window();
    host::EventLoop loop;
    fight().battle.outcome = Outcome::Won;
    app.input(7, host::FocusChanged{false}, loop, windows);
    EXPECT_EQ(fight().mode, PauseMode::Running);
    EXPECT_FALSE(music.paused);
    app.game.scene = scene::Title{};
    app.input(7, host::FocusChanged{false}, loop, windows);
    EXPECT_TRUE(std::holds_alternative<scene::Title>(app.game.scene));
}

TEST_F(FightTest, AClosedWindowsLateFocusLossLeavesTheFightRunning) {
    // The last events of a window already closed can come after a fight in
    // the new one has started; only the game's own window pauses it.
    AppWindows windows = one_window();
    host::EventLoop loop;
    app.update(STEP);
    app.input(8, host::FocusChanged{false}, loop, windows);
    EXPECT_EQ(fight().mode, PauseMode::Running);
    EXPECT_FALSE(music.paused);
}

TEST_F(FightTest, AMinimisedOrHiddenWindowOpensTheFightsOwnPauseMenu) {
    // A real window on SDL's dummy video driver, which keeps the window's
    // state as the window system reports it.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    std::shared_ptr<SDL_Window> window(SDL_CreateWindow("Velorinth", 0, 0, 960, 720, 0), SDL_DestroyWindow);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    const host::WindowId id = SDL_GetWindowID(window.get());
    {
        AppWindows windows;
        windows.emplace(id, host::WindowEntry<canvas::Canvas>(host::WindowData(window, nullptr, {}), nullptr));
        host::EventLoop loop;
        app.input(id, host::OtherWindowEvent{}, loop, windows);
        EXPECT_EQ(fight().mode, PauseMode::Running) << "a window in sight";
        SDL_HideWindow(window.get());
        app.input(id, host::OtherWindowEvent{}, loop, windows);
        EXPECT_EQ(fight().mode, PauseMode::Menu);
        EXPECT_TRUE(music.paused);
    }
    window.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(FightTest, APortalPauseStopsGameTimeAndTheMusicUntilCleared) {
    portal().paused = true;
    app.update(STEP);
    app.update(STEP);
    EXPECT_TRUE(music.paused);
    EXPECT_EQ(app.game.clock, 0.0f);
    portal().paused = false;
    app.update(STEP);
    EXPECT_FALSE(music.paused);
    EXPECT_GT(app.game.clock, 0.0f);
}

TEST_F(FightTest, ClearingThePortalPauseDuringThePauseMenuLeavesTheMusicPaused) {
    app.front.controls.key_pressed(input::Key::Escape);
    app.update(STEP);
    ASSERT_EQ(fight().mode, PauseMode::Menu);
    ASSERT_TRUE(music.paused);
    portal().paused = true;
    app.update(STEP);
    portal().paused = false;
    app.update(STEP);
    EXPECT_TRUE(music.paused) << "the player's own pause holds the music";
    EXPECT_EQ(fight().mode, PauseMode::Menu);
}

TEST_F(FightTest, ThePortalVolumeScalesTheMusic) {
    portal().volume = 0.5f;
    app.update(STEP);
    portal().volume = 1.0f;
    EXPECT_FLOAT_EQ(app.game.audio.music_volume, 0.5f * app.game.save.music);
}

TEST_F(FightTest, TheBattleWaitsForItsSongToBeHeard) {
    // The song was rendered while the fight started and nothing of it has
    // been heard yet: the battle holds most frames instead of running ahead.
    for (int frame_index = 0; frame_index < 12; ++frame_index)
        app.update(STEP);
    EXPECT_LE(battle_seconds(), 5 * frame);
    // Then it follows the music frame by frame.
    for (int frame_index = 0; frame_index < 120; ++frame_index) {
        music.pull(frame);
        app.update(STEP);
    }
    const double heard = app.game.audio.player().position();
    EXPECT_NEAR(battle_seconds(), heard, frame);
}

TEST_F(FightTest, ABattleBehindTheMusicCatchesUpOneExtraStepAFrame) {
    music.pull(0.2);  // the music ran on while the game stood still
    int frames = 0;
    while (battle_seconds() + frame < app.game.audio.player().position() && frames < 60) {
        music.pull(frame);
        app.update(STEP);
        ++frames;
    }
    // 0.2 s at one extra step a frame: about twelve frames, never a bigger step.
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, 20);
    EXPECT_NEAR(battle_seconds(), app.game.audio.player().position(), frame);
}

TEST_F(FightTest, WithMusicThatStoppedTheFightGoesOnAtItsOwnPace) {
    music.pull(0.2);
    for (int frame_index = 0; frame_index < 120; ++frame_index)
        app.update(STEP);
    // It caught up with the fifth of a second that was heard, held a quarter
    // of a second in case more came, then went on without the music.
    EXPECT_GT(battle_seconds(), 1.5);
}

TEST_F(FightTest, ATimeScaleTurnsTheLockOff) {
    portal().time_scale = 0.5f;
    for (int frame_index = 0; frame_index < 6; ++frame_index)
        app.update(STEP);
    portal().time_scale = 1.0f;
    EXPECT_NEAR(battle_seconds(), 6 * 0.5 * frame, 1e-5);
}

// A fight against Lumen whose music plays on SDL's dummy audio device, the
// game driven at 60 updates a second of real time.
struct DeviceFight {
    std::shared_ptr<music::SoundSystem> system = std::make_shared<music::SoundSystem>(music::SoundSystem::create());
    App app = quiet_app(Audio::with(system, fight_songs()));
    std::chrono::steady_clock::time_point due = std::chrono::steady_clock::now();

    scene::Fight& fight() { return std::get<scene::Fight>(app.game.scene); }
    double battle_seconds() { return fight().battle.elapsed; }
    double phase() { return static_cast<double>(PHASE_BEATS) * fight().battle.seconds_per_beat(); }
    // What the player hears of the song now; none before any of it was pulled.
    std::optional<double> heard() { return app.game.audio.player().heard_at(std::chrono::steady_clock::now()); }
    // The battle's lead over the song as it is heard now, less the offset.
    double lead() { return battle_lead(battle_seconds(), heard().value_or(0.0) - app.beat_lock.offset, phase()); }
    // Sleeps until the next frame is due.
    void next_frame() {
        due += std::chrono::nanoseconds(16'666'667);
        std::this_thread::sleep_until(due);
    }
    // Starts the fight with its song rendered (as during the warden's meeting lines).
    void start_prepared(double offset = 0.0) {
        app.beat_lock.offset = offset;
        app.game.audio.prepare(Theme::fight(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        app.game.start_fight(0);
        due = std::chrono::steady_clock::now();
    }
};

// Runs a real-time attempt up to three times. A busy machine can stall the
// dummy device or this thread for a tenth of a second now and then, which
// looks like what these tests guard against; a fault fails every attempt.
// The attempt returns what went wrong, or nothing.
void in_real_time(const std::function<std::optional<std::string>()>& attempt) {
    std::string failures;
    for (int tries = 0; tries < 3; ++tries) {
        std::optional<std::string> failed = attempt();
        if (!failed) return;
        failures += "\n  " + *failed;
    }
    ADD_FAILURE() << "every attempt failed:" << failures;
}

TEST(DeviceFight, TheFirstStepWaitsForTheSongsFirstHeardFrameAndNoFrameIsHeldAfterIt) {
    ASSERT_TRUE(music::SoundSystem::create().has_device()) << "SDL's dummy audio driver";
    in_real_time([]() -> std::optional<std::string> {
        DeviceFight run;
        run.start_prepared();
        std::optional<int> first_heard;
        std::optional<int> first_step;
        double heard_at_first_step = 0.0;
        int held = 0;
        std::vector<double> leads;
        for (int frame = 0; frame < 150; ++frame) {
            const bool heard_now = run.heard().value_or(0.0) > 0.0;
            const double before = run.battle_seconds();
            run.app.update(STEP);
            if (heard_now && !first_heard) first_heard = frame;
            if (!first_heard && run.battle_seconds() > 0.0) return fmt::format("a step before the song was heard");
            if (run.battle_seconds() > before && !first_step) {
                first_step = frame;
                heard_at_first_step = run.heard().value_or(0.0);
            } else if (first_step) {
                held += run.battle_seconds() == before;
                leads.push_back(std::abs(run.lead()));
            }
            run.next_frame();
        }
        if (!first_heard || !first_step) return "the song was never heard or the battle never stepped";
        if (*first_step - *first_heard > 2) {
            return fmt::format("first step {} frames after the first heard frame", *first_step - *first_heard);
        }
        // After the first step the battle holds only to follow a device
        // that runs slower than the clock (SDL's dummy device does on a busy
        // machine): no more often than that device's lag asks for.
        const double wall = (149 - *first_step) / 60.0;
        const double slow_frames = (wall - (run.heard().value_or(0.0) - heard_at_first_step)) * 60.0;
        if (held > std::ceil(std::max(slow_frames, 0.0)) + 1) {
            return fmt::format("{} frames held where the device lagged {:.1f} frames", held, slow_frames);
        }
        std::ranges::sort(leads);
        if (leads[leads.size() / 2] > LOCK_TOLERANCE) {
            return fmt::format("the battle's median lead {:.1f} ms", 1000.0 * leads[leads.size() / 2]);
        }
        return std::nullopt;
    });
}

TEST(DeviceFight, WhileTheBattleWaitsInputMusicAndEffectsGoOn) {
    // The offset holds the battle for a third of a second after the song
    // is first heard.
    DeviceFight run;
    run.start_prepared(0.35);
    run.app.game.fx.raise_shake(1.0f);
    int frames = 0;
    for (; frames < 600 && run.heard().value_or(0.0) < 0.1; ++frames) {
        run.app.update(STEP);
        run.next_frame();
    }
    ASSERT_GE(run.heard().value_or(0.0), 0.1) << "the song was started and is heard";
    ASSERT_EQ(run.battle_seconds(), 0.0);
    EXPECT_LT(run.app.game.fx.shake, 1.0f) << "the effects ran on";
    EXPECT_NEAR(run.app.game.clock, frames * STEP, 1e-4);
    run.app.front.controls.key_pressed(input::Key::Escape);
    run.app.update(STEP);
    EXPECT_EQ(run.fight().mode, PauseMode::Menu) << "the pause key works while the battle waits";
    EXPECT_EQ(run.battle_seconds(), 0.0);
}

TEST(DeviceFight, WithAnOffsetTheBattleTrailsTheHeardSongByIt) {
    in_real_time([]() -> std::optional<std::string> {
        DeviceFight run;
        run.start_prepared(0.2);
        std::vector<double> leads;
        for (int frame = 0; frame < 90; ++frame) {
            run.app.update(STEP);
            if (frame >= 45) leads.push_back(battle_lead(run.battle_seconds(), run.heard().value_or(0.0), run.phase()));
            run.next_frame();
        }
        std::ranges::sort(leads);
        const double median = leads[leads.size() / 2];
        if (std::abs(median + 0.2) > LOCK_TOLERANCE) return fmt::format("median lead {:.1f} ms", 1000.0 * median);
        return std::nullopt;
    });
}

// The host's catch-up after a hitch of the game thread, against the lock's.
class DeviceHitch : public testing::TestWithParam<int> {};

TEST_P(DeviceHitch, TheBattleIsBackOnTheBeatWithinHalfASecondWithoutOvershoot) {
    const auto hitch = std::chrono::milliseconds(GetParam());
    in_real_time([hitch]() -> std::optional<std::string> {
        DeviceFight run;
        run.start_prepared();
        host::EventLoop loop;
        host::Host<App, canvas::Canvas> driver(
            run.app, 60, [](host::EventLoop&) { return one_window(); }, host::Clock::now());
        driver.resume(loop, host::Clock::now());
        // Half a frame, plus what SDL's dummy device on a busy machine adds:
        // its pulls come late by several milliseconds at times, and it runs
        // slower than the clock. A battle that overshoots (the fault this
        // guards against) ends two or three frames ahead and stays there.
        const double margin = 1.0 / 60.0;
        std::optional<host::Instant> resumed;
        std::vector<double> leads;  // over the half second after the hitch
        std::optional<double> back_after;
        const auto start = host::Clock::now();
        while (host::Clock::now() - start < std::chrono::milliseconds(2000)) {
            const host::Duration rest = driver.update([] { return host::Clock::now(); });
            if (!resumed && run.battle_seconds() > 1.0) {
                std::this_thread::sleep_for(hitch);  // a frame that took far too long
                resumed = host::Clock::now();
                continue;
            }
            if (resumed) {
                const double since = std::chrono::duration<double>(host::Clock::now() - *resumed).count();
                const double lead = run.lead();
                if (since <= 0.5) leads.push_back(lead);
                if (!back_after && std::abs(lead) <= margin) back_after = since;
            }
            std::this_thread::sleep_for(rest);
        }
        if (!resumed) return "the battle never ran a second";
        if (!back_after || *back_after > 0.5) return "not back on the beat within half a second";
        const double lead_max = *std::ranges::max_element(leads);
        if (lead_max > margin) return fmt::format("the battle overshot the music by {:.1f} ms", 1000.0 * lead_max);
        return std::nullopt;
    });
}

INSTANTIATE_TEST_SUITE_P(App, DeviceHitch, testing::Values(100, 250));

// The output device goes away in the middle of a fight and comes back: SDL's
// events for it go through its event queue as its audio thread would send
// them, over the dummy driver's device.
struct DeviceLossTest : testing::Test {
    std::shared_ptr<music::SoundSystem> system;
    std::optional<App> app;

    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        system = std::make_shared<music::SoundSystem>(music::SoundSystem::create());
        ASSERT_TRUE(system->has_device());
        app.emplace(quiet_app(Audio::with(system, fight_songs())));
        app->game.start_fight(0);
        fight().battle.hp = 1'000'000;  // the fight lasts whatever flies
        // Until the song is heard and the lock holds the battle to it.
        for (int frame = 0; frame < 600 && !app->beat_lock.audio_ahead; ++frame) {
            app->update(STEP);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        ASSERT_TRUE(app->beat_lock.audio_ahead.has_value());
    }
    void TearDown() override {
        app.reset();
        system.reset();
        SDL_FlushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    scene::Fight& fight() { return std::get<scene::Fight>(app->game.scene); }
    // The song's render arrives on the render pool; the game stands still meanwhile.
    void song_ready() {
        for (int wait = 0; wait < 5000 && app->game.audio.player().is_starting(); ++wait) {
            app->game.audio.update(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(app->game.audio.player().is_starting());
    }
    void device_event(Uint32 type, Uint32 which) {
        SDL_Event event{};
        event.type = type;
        event.adevice.which = which;
        SDL_PushEvent(&event);
    }
};

TEST_F(DeviceLossTest, TheFightGoesOnAloneAndItsSongReturnsWhereTheFightIs) {
    device_event(SDL_AUDIODEVICEREMOVED, *system->device());
    app->update(STEP);
    EXPECT_FALSE(app->game.audio.has_output());
    EXPECT_FALSE(app->game.audio.player().is_playing());
    EXPECT_EQ(app->game.audio.theme(), Theme::fight(0));

    // Silent, the battle keeps its own clock: one step an update, the lock let
    // go, nothing waiting on a device (the updates run back to back). Past the
    // first phase, and through the pause menu and back.
    const Battle& battle = fight().battle;
    const double phase_seconds = PHASE_BEATS * battle.seconds_per_beat();
    const int updates = static_cast<int>(std::ceil((phase_seconds + 2.0) * 60.0));
    float before = battle.elapsed;
    for (int update = 0; update < updates; ++update) {
        app->update(STEP);
        ASSERT_NEAR(battle.elapsed - before, STEP, 1e-4) << "update " << update;
        before = battle.elapsed;
        ASSERT_FALSE(app->beat_lock.audio_ahead.has_value());
    }
    app->game.audio.sound(SoundCue::Select);  // dropped, silently
    ASSERT_EQ(battle.phase, 1);
    ASSERT_EQ(battle.outcome, Outcome::Fighting);

    // A device comes: the second phase's song, at the moment the battle has reached.
    device_event(SDL_AUDIODEVICEADDED, 0);
    app->update(STEP);
    ASSERT_TRUE(app->game.audio.has_output());
    const music::SongPlayer& player = app->game.audio.player();
    ASSERT_TRUE(player.is_playing());
    const double into_phase = battle.elapsed - phase_seconds;
    song_ready();
    ASSERT_TRUE(player.playback().has_value());
    EXPECT_EQ(player.playback()->song, "lumen2");
    EXPECT_FLOAT_EQ(player.params.at("phase"), 2.0f);
    const std::optional<float> beat = player.current_song_beat();
    ASSERT_TRUE(beat.has_value());
    EXPECT_NEAR(*beat * battle.seconds_per_beat(), into_phase, 0.5);

    // And once it is heard, the lock takes the battle again.
    for (int frame = 0; frame < 600 && !app->beat_lock.audio_ahead; ++frame) {
        app->update(STEP);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    EXPECT_TRUE(app->beat_lock.audio_ahead.has_value());
}

TEST_F(DeviceLossTest, UnderThePauseMenuTheSongReturnsPaused) {
    app->front.controls.key_pressed(input::Key::Escape);
    app->update(STEP);
    app->front.controls.key_released(input::Key::Escape);
    ASSERT_EQ(fight().mode, PauseMode::Menu);
    device_event(SDL_AUDIODEVICEREMOVED, *system->device());
    app->update(STEP);
    device_event(SDL_AUDIODEVICEADDED, 0);
    app->update(STEP);
    ASSERT_TRUE(app->game.audio.has_output());
    song_ready();
    EXPECT_TRUE(app->game.audio.player().is_playing());
    EXPECT_TRUE(app->game.audio.player().is_paused());
    EXPECT_EQ(app->game.audio.player().playback()->song, "lumen1");
}

TEST(BattleLead, IsTheDifferenceWithinAPhaseWrappedToTheNearest) {
    const double phase = 16.0;
    struct Case {
        double battle, heard, lead;
    };
    for (const Case& c : {Case{1.0, 0.9, 0.1}, Case{1.0, 1.25, -0.25}, Case{16.05, 0.0, 0.05}, Case{15.95, 0.02, -0.07},
                          Case{32.0 + 15.99, 15.9, 0.09}, Case{20.0, 3.0, 1.0}}) {
        EXPECT_NEAR(battle_lead(c.battle, c.heard, phase), c.lead, 1e-9) << c.battle << " " << c.heard;
    }
}

TEST(BeatLock, StepsOnceWithinTheToleranceAndCorrectsOneStepBeyond) {
    const double frame = 1.0 / 60.0;
    struct Case {
        std::optional<double> lead;  // of the battle after one step, over the heard song
        int steps;
    };
    for (const Case& c : {Case{std::nullopt, 1}, Case{0.0, 1}, Case{0.008, 1}, Case{0.02, 0}, Case{-0.02, 2},
                          Case{0.4, 0}, Case{-0.4, 2}, Case{0.6, 1}, Case{-0.6, 1}}) {
        BeatLock lock;
        const auto clocks =
            c.lead
                ? std::optional(FightClocks{.battle = 5.0 + *c.lead - frame, .heard = 5.0, .now = 100.0, .phase = 16.0})
                : std::nullopt;
        EXPECT_EQ(lock.steps(clocks, frame), c.steps) << (c.lead ? *c.lead : -1.0);
    }
}

TEST(BeatLock, AimsAtTheHeardSongLessTheOffset) {
    const double frame = 1.0 / 60.0;
    struct Case {
        double offset;
        double battle;  // after one step
        int steps;
    };
    for (const Case& c :
         {Case{0.2, 4.8, 1}, Case{0.2, 5.0, 0}, Case{0.2, 4.6, 2}, Case{-0.2, 5.2, 1}, Case{-0.2, 5.0, 2}}) {
        BeatLock lock;
        lock.offset = c.offset;
        const FightClocks clocks{.battle = c.battle - frame, .heard = 5.0, .now = 100.0, .phase = 16.0};
        EXPECT_EQ(lock.steps(clocks, frame), c.steps) << c.offset << " " << c.battle;
    }
}

TEST(BeatLock, AFightsFirstStepWaitsForItsSongToBeHeard) {
    const double frame = 1.0 / 60.0;
    struct Case {
        std::optional<double> heard;
        bool rendering;
        double offset;
        int steps;
    };
    for (const Case& c : {
             Case{std::nullopt, true, 0.0, 0},                      // still rendering
             Case{std::nullopt, false, 0.0, 0},                     // rendered, nothing pulled by the device yet
             Case{-0.02, false, 0.0, 0},                            // mixed, not heard yet
             Case{0.002, false, 0.0, 0},                            // heard, but a step would put the battle ahead
             Case{0.012, false, 0.0, 1}, Case{0.1, false, 0.2, 0},  // the offset puts the music 200 ms later
             Case{0.1, false, 0.0, 2},                              // heard for a while: the battle catches up
             Case{0.1, false, -0.6, 2},                             // catching up far, before it ever stepped
         }) {
        BeatLock lock;
        lock.offset = c.offset;
        const FightClocks clocks{.battle = 0.0, .heard = c.heard, .now = 50.0, .phase = 16.0, .rendering = c.rendering};
        EXPECT_EQ(lock.steps(clocks, frame), c.steps) << (c.heard ? *c.heard : -1.0) << " " << c.offset;
    }
}

TEST(BeatLock, WaitsForARenderAsLongAsItTakesButNotForADeviceThatNeverPulls) {
    const double frame = 1.0 / 60.0;
    for (bool rendering : {true, false}) {
        BeatLock lock;
        int waited = 0;
        for (int n = 0;
             n < 4 * LOCK_STILL_UPDATES &&
             lock.steps(
                 FightClocks{
                     .battle = 0.0, .heard = std::nullopt, .now = n * frame, .phase = 16.0, .rendering = rendering},
                 frame) == 0;
             ++n)
            ++waited;
        EXPECT_EQ(waited, rendering ? 4 * LOCK_STILL_UPDATES : LOCK_STILL_UPDATES) << rendering;
    }
}

TEST(BeatLock, ReadingsThatJitterCorrectOnlyTheDriftAndNeverSwingBack) {
    // The device's pulls come a little early or late, so each reading of the
    // heard position is off by up to 3 ms either way; the device's clock runs
    // at the steady clock's rate, or a percent fast or slow. The battle takes
    // its one step a frame and corrects the drift, a step at a time, never
    // one way and then straight back the other.
    const double frame = 1.0 / 60.0;
    for (double rate : {1.0, 1.01, 0.99}) {
        BeatLock lock;
        const auto heard_at = [rate, frame](int n) { return 5.0 + rate * n * frame; };
        double battle = heard_at(0);
        int corrections = 0;
        int last_correction = 1;
        double worst = 0.0;
        for (int n = 1; n <= 600; ++n) {
            const double jitter = 0.003 * std::sin(2.3 * n) * std::cos(0.7 * n);
            const FightClocks clocks{
                .battle = battle, .heard = heard_at(n) + jitter, .now = 100.0 + n * frame, .phase = 16.0};
            const int steps = lock.steps(clocks, frame);
            if (steps != 1) {
                ++corrections;
                EXPECT_TRUE(last_correction == 1 || last_correction == steps) << rate << " swung back at " << n;
                last_correction = steps;
            }
            battle += steps * frame;
            worst = std::max(worst, std::abs(battle - heard_at(n)));
        }
        // 600 frames of a percent's drift are six frames.
        EXPECT_LE(corrections, rate == 1.0 ? 0 : 7) << rate;
        EXPECT_LE(worst, LOCK_TOLERANCE + 0.004) << rate;
    }
}

TEST(BeatLock, CatchesUpAfterAHitchWithoutOvershootHoweverTheHostCatchesUp) {
    // A hitch of the game thread: the music went on 100 or 250 ms while the
    // battle stood still. Then a host runs its missed updates back to back (as
    // many as it allows in a pass) or one a pass; the battle may take two
    // steps an update, but must never end up ahead of what is heard.
    const double frame = 1.0 / 60.0;
    const auto heard_at = [](double now) { return now - 8.0; };
    for (double hitch : {0.1, 0.25}) {
        for (int burst : {1, 5}) {
            BeatLock lock;
            double now = 10.0;
            double battle = heard_at(now) - frame;  // locked: one step lands on the music
            EXPECT_EQ(
                lock.steps(FightClocks{.battle = battle, .heard = heard_at(now), .now = now, .phase = 16.0}, frame), 1);
            battle += frame;
            now += frame + hitch;
            const double resumed = now;
            double lead_max = -1.0;
            double back_after = -1.0;
            int backlog = static_cast<int>(hitch / frame);
            for (int pass = 0; pass < 60; ++pass) {
                const int updates = 1 + std::min(backlog, burst - 1);
                backlog -= updates - 1;
                for (int update = 0; update < updates; ++update) {
                    const FightClocks clocks{.battle = battle, .heard = heard_at(now), .now = now, .phase = 16.0};
                    battle += lock.steps(clocks, frame) * frame;
                    const double lead = battle - heard_at(now);
                    lead_max = std::max(lead_max, lead);
                    if (back_after < 0.0 && std::abs(lead) <= LOCK_TOLERANCE) back_after = now - resumed;
                }
                now += frame;
            }
            EXPECT_LE(lead_max, LOCK_TOLERANCE + 1e-9) << hitch << " " << burst;
            EXPECT_GE(back_after, 0.0) << hitch << " " << burst;
            EXPECT_LE(back_after, 0.5) << hitch << " " << burst;
        }
    }
}

TEST(BeatLock, LetsGoOfMusicThatStandsStill) {
    const double frame = 1.0 / 60.0;
    BeatLock lock;
    double battle = 0.1;
    int moved = 0;
    for (int n = 0; n < 2 * LOCK_STILL_UPDATES; ++n) {
        const int steps =
            lock.steps(FightClocks{.battle = battle, .heard = 0.05, .now = 3.0 + n * frame, .phase = 16.0}, frame);
        battle += steps * frame;
        moved += steps;
    }
    EXPECT_EQ(moved, LOCK_STILL_UPDATES - 1) << "held while the music might still come, then let go";
}

}  // namespace
}  // namespace velorinth
