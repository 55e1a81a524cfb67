// The real game binary in a window on a private X server, with SDL's dummy
// audio driver and a data folder of its own, played through key presses the
// X server delivers: the title, a setting written to the save, a new game
// through the prologue and the first meeting into a fight, the pause menu
// back to the title, and QUIT; closing the window; no audio device at all.
// The screen is read back from the X server and checked as well.
//
// Set VELORINTH_E2E_PICTURES to a folder to keep every picture looked at.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "game_process.hpp"
#include "tests/host/xvfb.hpp"
#include "x_session.hpp"

namespace velorinth::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: a sanitizer build drawing with the software rasteriser on a busy
// two-core machine is slow, and each scene with new music renders it first.
constexpr auto START_TIMEOUT = 60s;
constexpr auto SCENE_TIMEOUT = 30s;
constexpr auto DIRECTION_HOLD = 250ms;
constexpr auto BLIND_PAUSE = 5s;
constexpr auto STALL_ONSET = 700ms;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits until the condition holds, looking every few milliseconds.
bool wait_until(const std::function<bool()>& condition, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class GameTest : public testing::Test {
  protected:
    // A server of its own for each test: a game that misbehaved in one test
    // cannot leave the next one a broken display.
    void SetUp() override {
        server_ = std::make_unique<host::testing_support::XvfbProcess>();
        server_->start();
        ASSERT_FALSE(server_->display().empty());
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        home_ = fs::temp_directory_path() / ("velorinth-e2e-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(home_);
        fs::create_directories(home_ / "data");
        x_ = XSession::open();
        ASSERT_NE(x_, nullptr) << "no X server with the test extension on " << server_->display();
        if (const char* keep = std::getenv("VELORINTH_E2E_PICTURES")) pictures_ = keep;
    }

    void TearDown() override {
        game_.reset();
        x_.reset();
        server_->stop();
        fs::remove_all(home_);
    }

    // Starts the game and waits until its window is up and has the keyboard.
    void launch(const std::string& audio_driver = "dummy") {
        std::vector<std::string> environment = {
            "DISPLAY=" + server_->display(),
            "SDL_AUDIODRIVER=" + audio_driver,
            "XDG_DATA_HOME=" + (home_ / "data").string(),
            "HOME=" + home_.string(),
        };
        for (const char* pass : {"UBSAN_OPTIONS", "PATH"}) {
            if (const char* value = std::getenv(pass)) environment.push_back(std::string(pass) + "=" + value);
        }
        // In a sanitizer build: what the drivers of the window system, GL and
        // audio keep until exit is no finding of this test.
        environment.push_back("ASAN_OPTIONS=detect_leaks=0");
        game_ = std::make_unique<GameProcess>(VELORINTH_GAME, environment, home_ / "stderr");
        ASSERT_TRUE(game_->started());
        ASSERT_TRUE(
            wait_until([&] { return x_->find_window("Velorinth").has_value() || !game_->running(); }, START_TIMEOUT))
            << "no window";
        ASSERT_TRUE(game_->running()) << errors();
        window_ = *x_->find_window("Velorinth");
        x_->focus(window_);
        // Past the keyboard's quiet time after the focus change.
        std::this_thread::sleep_for(200ms);
        drawn_ = wait_until([&] { return lit_share(x_->grab(window_)) > 0.02; }, 10s);
    }

    Picture look(const std::string& name) {
        Picture picture = x_->grab(window_);
        if (!pictures_.empty()) {
            fs::create_directories(pictures_);
            (void)canvas::headless::write_png(pictures_ / (name + ".png"), picture);
        }
        return picture;
    }

    // Waits until the game draws frames again (a new scene renders its music
    // first, and the game stands still meanwhile): two looks a moment apart
    // differ, as the screens are animated. A build that draws nothing yet
    // cannot show it; there a fixed pause stands in.
    void wait_until_live() {
        if (!drawn_) {
            std::this_thread::sleep_for(BLIND_PAUSE);
            return;
        }
        Picture previous = x_->grab(window_);
        const bool live = wait_until(
            [&] {
                std::this_thread::sleep_for(60ms);
                Picture now = x_->grab(window_);
                const bool moved = changed_share(previous, now) > 0.0;
                previous = std::move(now);
                return moved;
            },
            SCENE_TIMEOUT);
        EXPECT_TRUE(live) << "the game stopped drawing";
    }

    // After a key that may change the scene: the game stands still while it
    // renders the new scene's music, and keys that arrive meanwhile would all
    // be read in one frame. Give the stall a moment to begin, then wait until
    // the game draws again.
    void settle() {
        std::this_thread::sleep_for(STALL_ONSET);
        wait_until_live();
    }

    // Waits until the screen passes the check (when the game draws at all);
    // the picture it passed on.
    Picture wait_for(const std::string& name, const std::function<bool(const Picture&)>& check) {
        Picture now = x_->grab(window_);
        if (drawn_) {
            const bool seen = wait_until(
                [&] {
                    now = x_->grab(window_);
                    return check(now);
                },
                SCENE_TIMEOUT);
            EXPECT_TRUE(seen) << name << " did not show";
        }
        look(name);
        return now;
    }

    // A key read once when pressed (confirm, back, pause, skip).
    void press(unsigned long keysym) {
        x_->tap(keysym);
        settle();
    }

    // A menu direction: the game reads a held direction once a frame, so a
    // press and release that both fall into a moment where it stands still
    // (a song rendered or handed over late) would go unseen. Held until two
    // new frames were drawn, so at least one update saw it, and released well
    // before the menus' key repeat (0.38 s of game time) would step again.
    void step(unsigned long keysym) {
        if (!drawn_) {
            x_->tap(keysym, DIRECTION_HOLD);
            settle();
            return;
        }
        wait_until_live();
        x_->key(keysym, true);
        Picture previous = x_->grab(window_);
        int frames = 0;
        const auto pressed = Clock::now();
        wait_until(
            [&] {
                Picture now = x_->grab(window_);
                frames += changed_share(previous, now) > 0.0;
                previous = std::move(now);
                return frames >= 2 && Clock::now() - pressed > DIRECTION_HOLD / 2;
            },
            SCENE_TIMEOUT);
        x_->key(keysym, false);
        std::this_thread::sleep_for(DIRECTION_HOLD);
        settle();
    }

    std::string errors() const { return read_file(home_ / "stderr"); }
    std::string save() const { return read_file(home_ / "data" / "velorinth" / "save"); }

    std::unique_ptr<host::testing_support::XvfbProcess> server_;
    fs::path home_;
    fs::path pictures_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<GameProcess> game_;
    Window window_ = 0;
    bool drawn_ = false;  // the game draws its screens (see wait_until_live)
};

TEST_F(GameTest, PlaysFromTheTitleThroughAFightBackToTheTitleAndQuits) {
    launch();
    ASSERT_FALSE(HasFatalFailure());

    // The title: NEW GAME, HOW TO PLAY, SETTINGS, CREDITS, QUIT. The first
    // frames come after the title's music is rendered.
    settle();
    const Picture title = look("01-title");
    EXPECT_EQ(title.width, 960u);
    EXPECT_EQ(title.height, 720u);
    EXPECT_GT(lit_share(title), 0.5) << "the title shows nothing";

    // SETTINGS, then MUSIC one step up (confirm counts as a step to the
    // right) and back: leaving the menu writes the save.
    step(XK_Down);
    step(XK_Down);
    press(XK_Return);
    look("02-settings");
    press(XK_Return);
    press(XK_Escape);
    ASSERT_TRUE(wait_until([&] { return save().find("music 0.7") != std::string::npos; }, SCENE_TIMEOUT)) << "save:\n"
                                                                                                          << save();
    EXPECT_NE(save().find("difficulty normal\n"), std::string::npos);
    look("03-title-again");

    // NEW GAME: the prologue, skipped with TAB, then the chapter map with
    // the first room chosen; its meeting, skipped too, starts the fight.
    press(XK_Return);
    look("04-prologue");
    press(XK_Tab);
    look("05-chapters");
    press(XK_Return);
    const Picture meeting = look("06-meeting");
    press(XK_Tab);
    // The fight's own screen replaces the menus' backdrop once its song is
    // rendered.
    const Picture fight_start =
        wait_for("07-fight", [&](const Picture& now) { return changed_share(meeting, now) > 0.2; });

    // The fight runs with a direction held.
    x_->key(XK_Left, true);
    std::this_thread::sleep_for(1500ms);
    const Picture fight_later = look("08-fight-moving");
    x_->key(XK_Left, false);
    EXPECT_TRUE(game_->running()) << errors();
    if (drawn_) {
        EXPECT_GT(changed_share(fight_start, fight_later), 0.01) << "the fight stands still";
    }

    // Pause: the menu dims the fight. Up to QUIT TO TITLE (the menu wraps),
    // confirm: the menus' backdrop again.
    const auto brightness = [](const Picture& picture) {
        const Colour mean = mean_colour(picture, 0, 0, picture.width, picture.height);
        return mean.red + mean.green + mean.blue;
    };
    x_->tap(XK_Escape);
    const Picture paused =
        wait_for("09-paused", [&](const Picture& now) { return brightness(now) < 0.8 * brightness(fight_later); });
    step(XK_Up);
    x_->tap(XK_Return);
    wait_for("10-title-after-fight", [&](const Picture& now) { return changed_share(paused, now) > 0.2; });
    settle();

    // QUIT is the last item: up once from NEW GAME. The game ends within a
    // frame of the key, with no further event from the window system.
    step(XK_Up);
    look("11-title-on-quit");
    x_->key(XK_Return, true);
    const auto pressed = Clock::now();
    const std::optional<int> status = game_->wait(SCENE_TIMEOUT);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed);
    x_->key(XK_Return, false);
    ASSERT_TRUE(status.has_value()) << "still running after QUIT";
    EXPECT_EQ(*status, 0) << errors();
    EXPECT_LT(took, 5s);
    EXPECT_EQ(errors(), "");
    RecordProperty("quit_ms", static_cast<int>(took.count()));

    // The save still holds the setting; NEW GAME cleared the ranks it had not.
    EXPECT_NE(save().find("music 0.7"), std::string::npos);
    EXPECT_EQ(save().find("rank"), std::string::npos);
}

TEST_F(GameTest, ClosingTheWindowEndsTheGame) {
    launch();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    look("close-title");
    x_->close(window_);
    const std::optional<int> status = game_->wait(SCENE_TIMEOUT);
    ASSERT_TRUE(status.has_value()) << "still running after the close request";
    EXPECT_EQ(*status, 0) << errors();
    EXPECT_EQ(errors(), "");
}

TEST_F(GameTest, WithoutAnAudioDeviceTheGameRunsSilentlyAndSaysNothing) {
    launch("no-such-audio-driver");
    ASSERT_FALSE(HasFatalFailure());
    settle();
    press(XK_Return);  // NEW GAME: the prologue asks for music that cannot play
    look("silent-prologue");
    EXPECT_TRUE(game_->running());
    x_->close(window_);
    const std::optional<int> status = game_->wait(SCENE_TIMEOUT);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace velorinth::e2e
