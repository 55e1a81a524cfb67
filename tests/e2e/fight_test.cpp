// velorinth-music fight in a window on a private X server, with SDL's dummy
// audio driver and a data folder of its own: a composer's song played as a
// fight with the keyboard, left through the pause menu's QUIT TO TITLE, which
// ends the program; the same fight flown by the bot to its result; closing the
// window ends it too; nothing is ever saved.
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

// Generous, as in the game's own end-to-end test: a sanitizer build drawing with
// the software rasteriser on a busy machine is slow.
constexpr auto START_TIMEOUT = 60s;
constexpr auto SCENE_TIMEOUT = 30s;
constexpr Region PAUSE_MENU{390, 230, 180, 270};
constexpr std::size_t PAUSE_ROWS = 6;
constexpr std::size_t QUIT_TO_TITLE = 5;
constexpr int MAX_MENU_TAPS = 12;

double brightness(const Picture& picture) {
    const Colour mean = mean_colour(picture, Region{0, 0, picture.width, picture.height});
    return mean.red + mean.green + mean.blue;
}

class FightWindow : public testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<host::testing_support::XvfbProcess>();
        server_->start();
        ASSERT_FALSE(server_->display().empty());
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        home_ = fs::temp_directory_path() / ("velorinth-fight-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(home_);
        fs::create_directories(home_ / "data");
        x_ = XSession::open();
        ASSERT_NE(x_, nullptr) << "no X server with the test extension on " << server_->display();
        if (const char* keep = std::getenv("VELORINTH_E2E_PICTURES")) pictures_ = keep;
    }

    void TearDown() override {
        tool_.reset();
        x_.reset();
        server_->stop();
        fs::remove_all(home_);
    }

    // velorinth-music fight on the README's worked example, with `options` after it.
    void launch(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {
            "fight", std::string(VELORINTH_SOURCE_DIR) + "/tests/music_tool/fixtures/lantern-rain.track",
            "builtin:sounds.track", "--warden", "lumen"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<std::string> environment = {
            "DISPLAY=" + server_->display(),
            "SDL_AUDIODRIVER=dummy",
            "XDG_DATA_HOME=" + (home_ / "data").string(),
            "HOME=" + home_.string(),
            "ASAN_OPTIONS=detect_leaks=0",
        };
        for (const char* pass : {"UBSAN_OPTIONS", "PATH"}) {
            if (const char* value = std::getenv(pass)) environment.push_back(std::string(pass) + "=" + value);
        }
        tool_ = std::make_unique<GameProcess>(VELORINTH_MUSIC_TOOL, environment, home_ / "stderr", arguments);
        ASSERT_TRUE(tool_->started());
        ASSERT_TRUE(
            wait_until([&] { return x_->find_window("Velorinth").has_value() || !tool_->running(); }, START_TIMEOUT))
            << "no window";
        ASSERT_TRUE(tool_->running()) << errors();
        window_ = *x_->find_window("Velorinth");
        x_->focus(window_);
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(wait_until([&] { return lit_share(x_->grab(window_)) > 0.02; }, START_TIMEOUT))
            << "the window stays dark";
    }

    Picture look(const std::string& name) {
        Picture picture = x_->grab(window_);
        if (!pictures_.empty()) {
            fs::create_directories(pictures_);
            (void)canvas::headless::write_png(pictures_ / ("fight-" + name + ".png"), picture);
        }
        return picture;
    }

    // Taps up or down until the menu's gold selection is on row `target`: a tap
    // the game missed, or read twice, is simply followed by another.
    void select(std::size_t target) {
        for (int tap = 0; tap < MAX_MENU_TAPS; ++tap) {
            const std::optional<std::size_t> now = selected_row(x_->grab(window_), PAUSE_MENU, PAUSE_ROWS);
            ASSERT_TRUE(now.has_value()) << "no row of the pause menu is selected";
            if (*now == target) return;
            const std::size_t down = (target + PAUSE_ROWS - *now) % PAUSE_ROWS;
            x_->tap(2 * down <= PAUSE_ROWS ? XK_Down : XK_Up, 120ms);
            wait_until([&] { return selected_row(x_->grab(window_), PAUSE_MENU, PAUSE_ROWS) != now; }, 2s);
        }
        ADD_FAILURE() << "the cursor never reached row " << target;
    }

    std::string errors() const { return read_file(home_ / "stderr"); }
    bool saved_anything() const { return !fs::is_empty(home_ / "data"); }

    std::unique_ptr<host::testing_support::XvfbProcess> server_;
    fs::path home_;
    fs::path pictures_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<GameProcess> tool_;
    Window window_ = 0;
};

TEST_F(FightWindow, TheSongIsAFightPlayedWithKeysAndQuitToTitleEndsIt) {
    launch({"--difficulty", "gentle"});
    ASSERT_FALSE(HasFatalFailure());

    // The fight from its first frame: the soul moves with a held key.
    const Picture start = look("start");
    x_->key(XK_Left, true);
    std::this_thread::sleep_for(1500ms);
    const Picture moving = look("moving");
    x_->key(XK_Left, false);
    EXPECT_GT(changed_share(start, moving), 0.01) << "the fight stands still";
    EXPECT_TRUE(tool_->running()) << errors();

    x_->tap(XK_Escape);
    ASSERT_TRUE(wait_until([&] { return brightness(x_->grab(window_)) < 0.8 * brightness(moving); }, SCENE_TIMEOUT))
        << "no pause menu";
    select(QUIT_TO_TITLE);
    look("paused-on-quit-to-title");
    x_->tap(XK_Return);
    const std::optional<int> status = tool_->wait(SCENE_TIMEOUT);
    ASSERT_TRUE(status.has_value()) << "still running after QUIT TO TITLE";
    EXPECT_EQ(*status, 0) << errors();
    EXPECT_EQ(errors(), "");
    EXPECT_FALSE(saved_anything());
}

// With --watch the bot flies the whole song. CONFIRM does nothing in a running
// fight and on the defeat screen it would be TRY AGAIN, a fight again: only the
// result screen's CONFIRM ends the program, so the program ending on the key
// means the watched fight reached its result.
TEST_F(FightWindow, WatchedTheBotFliesTheSongToItsResult) {
    launch({"--watch"});
    ASSERT_FALSE(HasFatalFailure());
    const Picture start = look("watch-start");
    // 96 beats at 112 a minute and the result's guard, with room for a slow machine.
    const auto deadline = Clock::now() + 300s;
    Picture last = start;
    std::optional<int> status;
    while (!status && Clock::now() < deadline) {
        if (Picture now = x_->grab(window_); now.width > 0) last = std::move(now);
        x_->tap(XK_Return);
        status = tool_->wait(2s);
    }
    if (!pictures_.empty()) (void)canvas::headless::write_png(pictures_ / "fight-watch-last.png", last);
    ASSERT_TRUE(status.has_value()) << "the watched fight never ended";
    EXPECT_EQ(*status, 0) << errors();
    EXPECT_EQ(errors(), "");
    EXPECT_FALSE(saved_anything());
}

TEST_F(FightWindow, ClosingTheWindowEndsTheFight) {
    launch({"--phase", "3", "--gifts", "pulse,shard"});
    ASSERT_FALSE(HasFatalFailure());
    look("phase-3");
    x_->close(window_);
    const std::optional<int> status = tool_->wait(SCENE_TIMEOUT);
    ASSERT_TRUE(status.has_value()) << "still running after the close request";
    EXPECT_EQ(*status, 0) << errors();
    EXPECT_EQ(errors(), "");
    EXPECT_FALSE(saved_anything());
}

}  // namespace
}  // namespace velorinth::e2e
