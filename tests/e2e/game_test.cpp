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
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "draw/hud.hpp"
#include "draw/screens.hpp"
#include "draw/window_icon.hpp"
#include "game_process.hpp"
#include "replay/replay.hpp"
#include "screen_match.hpp"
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
constexpr auto DIRECTION_TAP = 120ms;
constexpr auto LONGEST_TAP = 480ms;
constexpr auto TAP_LOOK = 2s;
constexpr int MAX_MENU_TAPS = 12;
constexpr auto STALL_ONSET = 700ms;

// Where the screens keep what the test looks at, in the 960 x 720 window.
constexpr Region TITLE_MENU{380, 425, 200, 180};
constexpr Region MUSIC_BAR{505, 218, 205, 26};
constexpr Region PAUSE_MENU{390, 230, 180, 270};
constexpr std::size_t TITLE_ROWS = 5;
constexpr std::size_t PAUSE_ROWS = 6;
// A new screen changes most of the window; a cursor that moved changes a good
// part of its region, a bar a tenth longer and its new number a little of
// theirs. The animated backdrop stays below all three.
constexpr double SCENE_CHANGE = 0.15;
constexpr double MOVED = 0.04;
constexpr double BAR_MOVED = 0.015;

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

    // Starts the game (or another program of ours, with arguments) and waits
    // until its window is up and has the keyboard.
    void launch(const std::string& audio_driver = "dummy", const std::string& program = VELORINTH_GAME,
                const std::vector<std::string>& arguments = {}) {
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
        game_ = std::make_unique<GameProcess>(program, environment, home_ / "stderr", arguments);
        ASSERT_TRUE(game_->started());
        ASSERT_TRUE(
            wait_until([&] { return x_->find_window("Velorinth").has_value() || !game_->running(); }, START_TIMEOUT))
            << "no window";
        ASSERT_TRUE(game_->running()) << errors();
        window_ = *x_->find_window("Velorinth");
        x_->focus(window_);
        // Past the keyboard's quiet time after the focus change.
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(wait_until([&] { return lit_share(x_->grab(window_)) > 0.02; }, START_TIMEOUT))
            << "the window stays dark";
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
    // differ, as the screens are animated.
    void wait_until_live() {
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

    // Waits until the screen passes the check; the picture it passed on.
    Picture wait_for(const std::string& name, const std::function<bool(const Picture&)>& check) {
        Picture now;
        const bool seen = wait_until(
            [&] {
                now = x_->grab(window_);
                return check(now);
            },
            SCENE_TIMEOUT);
        EXPECT_TRUE(seen) << name << " did not show";
        look(name);
        return now;
    }

    // The next screen, once it replaced `from` (after the music of its scene
    // was rendered, while the game stood still).
    Picture next_screen(const std::string& name, const Picture& from) {
        return wait_for(name, [&](const Picture& now) { return changed_share(from, now) > SCENE_CHANGE; });
    }

    // A key read once when pressed (confirm, back, pause, skip).
    void press(unsigned long keysym) {
        x_->tap(keysym);
        settle();
    }

    // Moves a menu's cursor to row `target` of `rows`, the nearer way round,
    // looking after every tap. The game reads a held direction once a frame,
    // so a tap whose press and release fall between two of its frames goes
    // unseen, and a hold that outlasts the menus' key repeat (0.38 s of game
    // time, which a busy machine catching up reaches sooner) steps twice:
    // either is simply followed by another tap, held a little longer after
    // each one.
    void select(Region menu, std::size_t rows, std::size_t target) {
        for (int tap = 0; tap < MAX_MENU_TAPS; ++tap) {
            wait_until_live();
            const std::optional<std::size_t> now = selected_row(x_->grab(window_), menu, rows);
            ASSERT_TRUE(now.has_value()) << "no row of the menu is selected";
            if (*now == target) {
                settle();
                return;
            }
            const std::size_t down = (target + rows - *now) % rows;
            x_->tap(2 * down <= rows ? XK_Down : XK_Up, std::min(DIRECTION_TAP * (tap + 1), LONGEST_TAP));
            wait_until([&] { return selected_row(x_->grab(window_), menu, rows) != now; }, TAP_LOOK);
        }
        ADD_FAILURE() << "the cursor never reached row " << target;
    }

    std::string errors() const { return read_file(home_ / "stderr"); }
    std::string save() const { return read_file(home_ / "data" / "velorinth" / "save"); }

    std::unique_ptr<host::testing_support::XvfbProcess> server_;
    fs::path home_;
    fs::path pictures_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<GameProcess> game_;
    Window window_ = 0;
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
    select(TITLE_MENU, TITLE_ROWS, 2);  // SETTINGS
    const Picture on_settings = look("02-title-on-settings");
    EXPECT_GT(changed_share(title, on_settings, TITLE_MENU), MOVED) << "the title's cursor did not move";
    x_->tap(XK_Return);
    const Picture settings = next_screen("03-settings", on_settings);
    x_->tap(XK_Return);
    const Picture louder = wait_for(
        "04-settings-louder", [&](const Picture& now) { return changed_share(settings, now, MUSIC_BAR) > BAR_MOVED; });
    x_->tap(XK_Escape);
    ASSERT_TRUE(wait_until([&] { return save().find("music 0.7") != std::string::npos; }, SCENE_TIMEOUT)) << "save:\n"
                                                                                                          << save();
    EXPECT_NE(save().find("difficulty normal\n"), std::string::npos);
    const Picture title_again = next_screen("05-title-again", louder);

    // NEW GAME: the prologue, skipped with TAB, then the chapter map with
    // the first room chosen; its meeting, skipped too, starts the fight.
    x_->tap(XK_Return);
    const Picture prologue = next_screen("06-prologue", title_again);
    x_->tap(XK_Tab);
    const Picture chapters = next_screen("07-chapters", prologue);
    x_->tap(XK_Return);
    const Picture meeting = next_screen("08-meeting", chapters);
    x_->tap(XK_Tab);
    const Picture fight_start = next_screen("09-fight", meeting);

    // The fight runs with a direction held.
    x_->key(XK_Left, true);
    std::this_thread::sleep_for(1500ms);
    const Picture fight_later = look("10-fight-moving");
    x_->key(XK_Left, false);
    EXPECT_TRUE(game_->running()) << errors();
    EXPECT_GT(changed_share(fight_start, fight_later), 0.01) << "the fight stands still";

    // Pause: the menu dims the fight. Up to QUIT TO TITLE (the menu wraps),
    // confirm: the menus' backdrop again.
    const auto brightness = [](const Picture& picture) {
        const Colour mean = mean_colour(picture, Region{0, 0, picture.width, picture.height});
        return mean.red + mean.green + mean.blue;
    };
    x_->tap(XK_Escape);
    const Picture paused =
        wait_for("11-paused", [&](const Picture& now) { return brightness(now) < 0.8 * brightness(fight_later); });
    select(PAUSE_MENU, PAUSE_ROWS, 5);  // QUIT TO TITLE
    const Picture on_quit_to_title = look("12-paused-on-quit-to-title");
    EXPECT_GT(changed_share(paused, on_quit_to_title, PAUSE_MENU), MOVED) << "the pause menu's cursor did not move";
    x_->tap(XK_Return);
    const Picture title_after_fight = next_screen("13-title-after-fight", on_quit_to_title);

    // QUIT is the last item: up once from NEW GAME. The game ends within a
    // frame of the key, with no further event from the window system.
    select(TITLE_MENU, TITLE_ROWS, 4);  // QUIT
    const Picture on_quit = look("14-title-on-quit");
    EXPECT_GT(changed_share(title_after_fight, on_quit, TITLE_MENU), MOVED) << "the title's cursor did not move";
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

// Xvfb runs no window manager, so F11's request for full screen leaves the
// window at 960 x 720 (while SDL announces the screen's size): the title stays
// whole, at the window's real size, after F11, after F11 again and after the
// window is resized.
TEST_F(GameTest, AFullScreenRequestThatIsNotGrantedLeavesTheTitleWhole) {
    launch();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    const Picture title = look("fullscreen-title");
    ASSERT_EQ(selected_row(title, TITLE_MENU, TITLE_ROWS), 0u);
    // The same title as before, where the layout puts it.
    const auto whole = [&](const Picture& now) {
        return now.width == 960 && now.height == 720 && changed_share(title, now) < SCENE_CHANGE &&
               selected_row(now, TITLE_MENU, TITLE_ROWS) == 0u;
    };
    for (const char* name : {"fullscreen-f11", "fullscreen-f11-again"}) {
        x_->tap(XK_F11);
        settle();
        std::this_thread::sleep_for(500ms);
        const Picture now = look(name);
        EXPECT_TRUE(whole(now)) << name << ": " << now.width << " x " << now.height << ", " << changed_share(title, now)
                                << " of the title changed";
    }

    // 640 x 480: the design area at two thirds, menu and all.
    constexpr std::uint32_t SMALL_WIDTH = 640;
    constexpr std::uint32_t SMALL_HEIGHT = 480;
    x_->resize(window_, SMALL_WIDTH, SMALL_HEIGHT);
    const auto third = [](std::uint32_t v) { return v * 2 / 3; };
    const Region small_menu{third(TITLE_MENU.x), third(TITLE_MENU.y), third(TITLE_MENU.width),
                            third(TITLE_MENU.height)};
    const Picture small = wait_for("fullscreen-resized", [&](const Picture& now) {
        return now.width == SMALL_WIDTH && now.height == SMALL_HEIGHT &&
               selected_row(now, small_menu, TITLE_ROWS) == 0u;
    });
    EXPECT_GT(lit_share(small), 0.5) << "the small title shows nothing";
    // Both halves of the centred title alike: a scene drawn for a larger
    // window would show its top left corner only.
    const Colour left = mean_colour(small, Region{0, 0, SMALL_WIDTH / 2, SMALL_HEIGHT});
    const Colour right = mean_colour(small, Region{SMALL_WIDTH / 2, 0, SMALL_WIDTH / 2, SMALL_HEIGHT});
    EXPECT_NEAR(left.red + left.green + left.blue, right.red + right.green + right.blue, 30.0);
    EXPECT_TRUE(game_->running()) << errors();
    EXPECT_EQ(errors(), "");
    x_->close(window_);
    EXPECT_TRUE(game_->wait(SCENE_TIMEOUT).has_value());
}

// A data folder of its own for one test: a small file system in memory
// (tmpfs) mounted over the test's data folder, in a mount namespace of the
// test program's own, so it can be made read-only and filled up while the
// game plays. Needs the right to mount, as root or in a user namespace; the
// test is skipped without it.
class SmallDataFolder {
  public:
    static constexpr const char* SIZE = "size=256k";

    // Empty when the folder could be mounted; else why not.
    std::string mount_over(const fs::path& folder) {
        if (unshare(CLONE_NEWNS) != 0 && !own_user_namespace()) return "no mount namespace of our own";
        // Mounts made here stay here.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mounts cannot be made private";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, SIZE) != 0) return std::strerror(errno);
        folder_ = folder;
        return "";
    }
    ~SmallDataFolder() {
        if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool read_only(bool on) {
        const unsigned long flags = MS_REMOUNT | (on ? MS_RDONLY : 0);
        return ::mount(nullptr, folder_.c_str(), nullptr, flags, SIZE) == 0;
    }

  private:
    // Without root: a user namespace in which this process is root.
    static bool own_user_namespace() {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        const auto write = [](const char* file, const std::string& text) {
            std::ofstream out(file);
            out << text;
            return static_cast<bool>(out.flush());
        };
        return write("/proc/self/setgroups", "deny") && write("/proc/self/uid_map", fmt::format("0 {} 1", uid)) &&
               write("/proc/self/gid_map", fmt::format("0 {} 1", gid));
    }
    fs::path folder_;
};

// Fills the file system that holds `folder` with one file, to the last byte.
fs::path fill_up(const fs::path& folder) {
    const fs::path filler = folder / "filler";
    std::FILE* out = std::fopen(filler.c_str(), "wb");
    if (out == nullptr) return filler;
    const std::vector<char> block(4096, 'x');
    std::setvbuf(out, nullptr, _IONBF, 0);
    while (std::fwrite(block.data(), 1, block.size(), out) == block.size()) {
    }
    while (std::fwrite(block.data(), 1, 1, out) == 1) {
    }
    std::fclose(out);
    return filler;
}

// The data folder fails under the game while it plays: it turns read-only,
// its disk is full, the game's folder in it is removed. Each failed write of
// the save or of a replay is one line on standard error and leaves every
// file as it was, with nothing half written beside them; the game goes on
// with its settings and replays in memory, and the next write that can be
// made stores all of them.
TEST_F(GameTest, SaveAndReplaysOutliveADataFolderThatFails) {
    SmallDataFolder data;
    const std::string why = data.mount_over(home_ / "data");
    if (!why.empty()) GTEST_SKIP() << "cannot mount a small data folder: " << why;
    launch();
    ASSERT_FALSE(HasFatalFailure());
    settle();

    // From the title: SETTINGS, MUSIC one step up, back. The save is written
    // as the menu is left.
    int raised = 0;
    const auto raise_music = [&](const std::string& name) {
        select(TITLE_MENU, TITLE_ROWS, 2);
        // The title as it was before the key: the settings may be up before a
        // picture taken after it.
        const Picture title = look(name);
        x_->tap(XK_Return);
        const Picture settings = next_screen(name + "-settings", title);
        x_->tap(XK_Return);
        wait_for(name + "-louder",
                 [&](const Picture& now) { return changed_share(settings, now, MUSIC_BAR) > BAR_MOVED; });
        x_->tap(XK_Escape);
        settle();
        ++raised;
    };
    // From the chapter map: the first room's fight, a second of it, and back
    // to the map through the pause menu. The replay is written as it is left.
    const auto play_a_little = [&](const std::string& name) {
        press(XK_Return);  // the meeting
        press(XK_Tab);     // skipped: the fight
        x_->key(XK_Left, true);
        std::this_thread::sleep_for(1000ms);
        x_->key(XK_Left, false);
        look(name + "-fight");
        x_->tap(XK_Escape);
        settle();
        select(PAUSE_MENU, PAUSE_ROWS, 4);  // BACK TO SELECTION
        press(XK_Return);
        look(name + "-chapters");
    };
    // The setting as the menu steps it, and as the save writes it.
    const auto music_line = [](int steps) {
        float music = 0.6f;  // the default
        for (int step = 0; step < steps; ++step)
            music = std::min(music + 0.1f, 1.0f);
        return fmt::format("music {}\n", music);
    };
    const auto failures = [&] {
        std::istringstream lines(errors());
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);)
            all.push_back(line);
        return all;
    };
    const auto failed = [&](std::size_t count) {
        const bool seen = wait_until([&] { return failures().size() >= count; }, SCENE_TIMEOUT);
        EXPECT_TRUE(seen) << errors();
        return seen && failures().size() == count;
    };
    const fs::path folder = home_ / "data" / "velorinth";
    const fs::path replays = folder / "replays";
    // Every file under the game's folder but the save and finished replays.
    const auto leftovers = [&] {
        std::vector<std::string> names;
        if (!fs::exists(folder)) return names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_directory() && name != "save" && !name.ends_with(".vrp")) names.push_back(name);
        }
        return names;
    };
    const auto replay_count = [&] {
        std::size_t count = 0;
        if (fs::exists(replays)) {
            for (const auto& entry : fs::directory_iterator(replays))
                count += entry.path().extension() == ".vrp";
        }
        return count;
    };

    raise_music("data-1");
    ASSERT_TRUE(wait_until([&] { return save().find(music_line(1)) != std::string::npos; }, SCENE_TIMEOUT)) << save();
    const std::string first = save();

    // Read-only: the settings, NEW GAME's cleared ranks and the fight's
    // replay all fail to be written; the save stays whole.
    ASSERT_TRUE(data.read_only(true)) << std::strerror(errno);
    raise_music("data-2-read-only");
    ASSERT_TRUE(failed(1));
    EXPECT_EQ(failures()[0], "Cannot write the save file: Read-only file system");
    select(TITLE_MENU, TITLE_ROWS, 0);  // NEW GAME
    press(XK_Return);
    ASSERT_TRUE(failed(2));
    EXPECT_EQ(failures()[1], "Cannot write the save file: Read-only file system");
    press(XK_Tab);  // the prologue skipped: the chapter map
    play_a_little("data-3-read-only");
    ASSERT_TRUE(failed(3));
    EXPECT_TRUE(failures()[2].starts_with("Cannot write the replay: ")) << failures()[2];
    EXPECT_NE(failures()[2].find("Read-only file system"), std::string::npos) << failures()[2];
    EXPECT_EQ(save(), first);
    ASSERT_TRUE(data.read_only(false)) << std::strerror(errno);

    // Full: the same, and nothing half written is left behind.
    const fs::path filler = fill_up(home_ / "data");
    play_a_little("data-4-full");
    ASSERT_TRUE(failed(4));
    EXPECT_TRUE(failures()[3].starts_with("Cannot write the replay: ")) << failures()[3];
    EXPECT_NE(failures()[3].find("No space left on device"), std::string::npos) << failures()[3];
    press(XK_Escape);  // the title
    raise_music("data-5-full");
    ASSERT_TRUE(failed(5));
    EXPECT_EQ(failures()[4], "Cannot write the save file: No space left on device");
    EXPECT_EQ(save(), first);
    EXPECT_EQ(replay_count(), 0u);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    fs::remove(filler);

    // The game's folder removed: the next writes make it again and store
    // every change made meanwhile, the replays held back with the new one.
    fs::remove_all(folder);
    raise_music("data-6-removed");
    ASSERT_TRUE(wait_until([&] { return save().find(music_line(raised)) != std::string::npos; }, SCENE_TIMEOUT))
        << save();
    select(TITLE_MENU, TITLE_ROWS, 0);  // NEW GAME
    press(XK_Return);
    press(XK_Tab);
    play_a_little("data-7-removed");
    EXPECT_TRUE(wait_until([&] { return replay_count() == 3; }, SCENE_TIMEOUT)) << replay_count() << " replays";
    EXPECT_EQ(failures().size(), 5u) << errors();
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(game_->running());
    x_->close(window_);
    EXPECT_TRUE(game_->wait(SCENE_TIMEOUT).has_value());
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

// A desktop groups the window under the game's desktop entry by its class, and shows the icon the
// build drew for the entry.
TEST_F(GameTest, TheWindowCarriesTheDesktopEntrysClassAndTheGamesIcon) {
    launch();
    ASSERT_FALSE(HasFatalFailure());
    const auto [instance, window_class] = x_->window_class(window_);
    EXPECT_EQ(instance, VELORINTH_APP_ID);
    EXPECT_EQ(window_class, VELORINTH_APP_ID);
    const std::optional<Picture> icon = x_->icon(window_);
    ASSERT_TRUE(icon.has_value()) << "the window has no icon";
    const IconPixels drawn = window_icon();
    EXPECT_EQ(icon->width, drawn.size);
    EXPECT_EQ(icon->height, drawn.size);
    EXPECT_TRUE(std::ranges::equal(icon->pixels, drawn.rgba)) << "the window shows another icon";
    x_->close(window_);
    EXPECT_TRUE(game_->wait(SCENE_TIMEOUT).has_value());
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

// The window's HUD: the shards, and the graze count under them (no gift
// brings RESONANCE into a first fight, so nothing sits between them).
constexpr Region SHARDS{18, 14, 100, 34};
constexpr Region GRAZE_COUNT{20, 44, 240, 26};
constexpr Region END_SCREEN{0, 0, 960, 720};

// What velorinth-replay prints for the arguments, and its exit status.
std::pair<int, std::string> replay_tool(const std::string& arguments) {
    const std::string command = std::string(VELORINTH_REPLAY_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    const int status = WEXITSTATUS(pclose(pipe));
    return {status, out};
}

TEST_F(GameTest, AFightPlayedWithKeysLeavesAReplayOfWhatTheScreenShowed) {
    launch();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    // NEW GAME (the first row without progress), the prologue and the first
    // meeting skipped: Lumen's fight.
    const Picture title = look("replay-01-title");
    x_->tap(XK_Return);
    const Picture prologue = next_screen("replay-02-prologue", title);
    x_->tap(XK_Tab);
    const Picture chapters = next_screen("replay-03-chapters", prologue);
    x_->tap(XK_Return);
    const Picture meeting = next_screen("replay-04-meeting", chapters);
    x_->tap(XK_Tab);
    next_screen("replay-05-fight", meeting);

    // Sweep left and right, the throttle held every third sweep, until the
    // fight is decided: its replay appears at that moment.
    const fs::path folder = home_ / "data" / "velorinth" / "replays";
    const auto written = [&]() -> std::optional<fs::path> {
        if (!fs::exists(folder)) return std::nullopt;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".vrp") return entry.path();
        }
        return std::nullopt;
    };
    std::optional<fs::path> file;
    const auto deadline = Clock::now() + 300s;
    for (int sweep = 0; !file && Clock::now() < deadline && game_->running(); ++sweep) {
        const unsigned long direction = sweep % 2 ? XK_Right : XK_Left;
        if (sweep % 3 == 2) x_->key(XK_space, true);
        x_->key(direction, true);
        wait_until([&] { return (file = written()).has_value(); }, 450ms);
        x_->key(direction, false);
        if (sweep % 3 == 2) x_->key(XK_space, false);
    }
    ASSERT_TRUE(file.has_value()) << "no replay was written\n" << errors();
    // The end plays out for 1.4 s or more with the HUD up; the last hit's shake and flash are gone by then.
    std::this_thread::sleep_for(900ms);
    const Picture decided = look("replay-06-decided");
    const Picture after = next_screen("replay-07-after", decided);
    std::this_thread::sleep_for(1500ms);  // every row of the result, the defeat's words, faded in
    const Picture end = look("replay-08-end-screen");

    // velorinth-replay accepts it.
    const auto [status, said] = replay_tool("verify " + file->string());
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find(": ok ("), std::string::npos) << said;

    // The battle it re-runs to is the one the HUD showed at the end.
    const auto read = replay::read_file(file->string());
    ASSERT_TRUE(read.has_value()) << read.error().message;
    const replay::Replay& r = *read;
    EXPECT_TRUE(file->filename().string().ends_with(r.ending == replay::Ending::Won ? "-won.vrp" : "-lost.vrp"));
    ASSERT_NE(r.ending, replay::Ending::Left);
    const Battle battle = final_battle(r);
    const auto hud_with = [&](std::uint32_t hits, std::uint32_t grazes) {
        Battle shown = battle;
        shown.hits = hits;
        shown.hp = shown.max_hp - std::min(hits, shown.max_hp);
        shown.grazes = grazes;
        return drawn([&](Pen& pen) { draw_hud(pen, shown, 0.0f); });
    };
    std::vector<Picture> by_grazes;
    const std::uint32_t low = r.grazes > 12 ? r.grazes - 12 : 0;
    for (std::uint32_t grazes = low; grazes <= r.grazes + 12; ++grazes)
        by_grazes.push_back(hud_with(r.hits, grazes));
    EXPECT_EQ(low + nearest(decided, by_grazes, GRAZE_COUNT, 2, Count::Cool), r.grazes)
        << "the HUD showed other grazes";
    std::vector<Picture> by_hits;
    for (std::uint32_t hits = 0; hits <= battle.max_hp; ++hits)
        by_hits.push_back(hud_with(hits, r.grazes));
    EXPECT_EQ(nearest(decided, by_hits, SHARDS, 2), r.hits) << "the HUD showed other shards";

    // And the screen after it is the one its ending leads to.
    const Warden& warden = warden_info(r.warden);
    const std::vector<Picture> screens = {
        drawn([&](Pen& pen) {
            draw_defeat(pen, {0, 2.0f, r.warden}, 10.0f);
        }),
        drawn([&](Pen& pen) {
            draw_result(
                pen,
                {2.0f, r.grazes, r.hits, r.warden, warden.gift, rank_for(r.hits, r.grazes, warden.graze_goal), true},
                10.0f);
        }),
    };
    EXPECT_EQ(nearest(end, screens, END_SCREEN, 0), r.ending == replay::Ending::Won ? 1u : 0u);
    EXPECT_TRUE(game_->running()) << errors();
    EXPECT_EQ(errors(), "");
    RecordProperty("replay_bytes", static_cast<int>(fs::file_size(*file)));
    RecordProperty("outcome", std::string(replay::ending_word(r.ending)));
    (void)after;
}

TEST_F(GameTest, TheReplayViewerPlaysPausesSeeksAndQuits) {
    const std::string golden = std::string(VELORINTH_SOURCE_DIR) + "/tests/replay/golden/lumen.vrp";
    launch("dummy", VELORINTH_REPLAY_TOOL, {"play", golden});
    ASSERT_FALSE(HasFatalFailure());
    settle();
    const Picture playing = look("viewer-01-playing");
    std::this_thread::sleep_for(1s);
    const Picture later = look("viewer-02-later");
    EXPECT_GT(changed_share(playing, later), 0.01) << "the fight stands still";

    // P pauses: the fight dims and stands still.
    const auto brightness = [](const Picture& picture) {
        const Colour mean = mean_colour(picture, Region{0, 0, picture.width, picture.height});
        return mean.red + mean.green + mean.blue;
    };
    x_->tap(XK_p);
    const Picture paused =
        wait_for("viewer-03-paused", [&](const Picture& now) { return brightness(now) < 0.85 * brightness(later); });
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(changed_share(paused, x_->grab(window_)), 0.002) << "a paused replay moves";

    // Right seeks five seconds on, still paused: the bullets are elsewhere.
    x_->tap(XK_Right);
    const Picture sought =
        wait_for("viewer-04-sought", [&](const Picture& now) { return changed_share(paused, now) > 0.01; });
    EXPECT_LT(brightness(sought), 0.85 * brightness(later)) << "seeking unpaused the replay";

    // Q ends it.
    x_->tap(XK_q);
    const std::optional<int> status = game_->wait(SCENE_TIMEOUT);
    ASSERT_TRUE(status.has_value()) << "still running after Q";
    EXPECT_EQ(*status, 0) << errors();
    EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace velorinth::e2e
