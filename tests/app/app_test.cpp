// The App's rules over a real canvas on the headless GL context and the host
// driven by hand: the scale and visible area, resizing, F11, focus, the
// portal's pause, quit and close; and the lock that keeps a fight on the beat
// the player hears, against music this test pulls itself.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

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
        for (int frame = 0; frame < 600 && !app->beat_lock.lead; ++frame) {
            app->update(STEP);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        ASSERT_TRUE(app->beat_lock.lead.has_value());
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
        ASSERT_FALSE(app->beat_lock.lead.has_value());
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
    for (int frame = 0; frame < 600 && !app->beat_lock.lead; ++frame) {
        app->update(STEP);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    EXPECT_TRUE(app->beat_lock.lead.has_value());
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
        std::optional<double> lead;
        int steps;
    };
    for (const Case& c : {Case{std::nullopt, 1}, Case{0.0, 1}, Case{0.008, 1}, Case{0.02, 0}, Case{-0.02, 2},
                          Case{0.4, 0}, Case{-0.4, 2}, Case{0.6, 1}, Case{-0.6, 1}}) {
        BeatLock lock;
        const auto clocks =
            c.lead ? std::optional(FightClocks{.battle = 5.0 + *c.lead, .heard = 5.0, .phase = 16.0}) : std::nullopt;
        EXPECT_EQ(lock.steps(clocks, frame), c.steps) << (c.lead ? *c.lead : -1.0);
    }
}

TEST(BeatLock, SmoothsTheHeardPositionsStepsAndDoesNotOvercorrect) {
    // The heard position moves in 1,024-frame buffers: the raw lead saws
    // between 0 and 23 ms. The lock holds a step now and then to centre it,
    // never twice in a row.
    const double frame = 1.0 / 60.0;
    const double buffer = 1024.0 / 44'100.0;
    BeatLock lock;
    double battle = 0.0;
    int holds = 0;
    int previous = 1;
    for (int n = 1; n <= 600; ++n) {
        const double heard = std::floor(n * frame / buffer) * buffer;
        const int steps = lock.steps(FightClocks{.battle = battle, .heard = heard, .phase = 16.0}, frame);
        EXPECT_FALSE(steps == 0 && previous == 0) << n;
        EXPECT_NE(steps, 2) << n;
        holds += steps == 0;
        previous = steps;
        battle += steps * frame;
    }
    EXPECT_LE(holds, 2);
    EXPECT_NEAR(battle - 600 * frame, -buffer / 2.0, frame);
}

TEST(BeatLock, LetsGoOfMusicThatStandsStill) {
    const double frame = 1.0 / 60.0;
    BeatLock lock;
    double battle = 0.1;
    int moved = 0;
    for (int n = 0; n < 2 * LOCK_STILL_UPDATES; ++n) {
        const int steps = lock.steps(FightClocks{.battle = battle, .heard = 0.05, .phase = 16.0}, frame);
        battle += steps * frame;
        moved += steps;
    }
    EXPECT_EQ(moved, LOCK_STILL_UPDATES - 1) << "held while the music might still come, then let go";
}

}  // namespace
}  // namespace velorinth
