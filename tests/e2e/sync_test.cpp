// velorinth-sync in a window on a private X server, with SDL's disk audio
// driver and a data folder of its own, played as a player would: Enter, a tap
// of the space bar a moment after each click it hears (the test listens to
// the file the driver writes, as the device's clock runs, which on a busy
// machine is not quite the wall clock's), then Escape. Whether a round on a
// busy machine is steady enough to be measured is the tool's to judge (its
// steps are tested on their own); here the round must take the taps and end,
// and leaving early must leave the save alone.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "game_process.hpp"
#include "tests/host/xvfb.hpp"
#include "x_session.hpp"

namespace velorinth::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto START_TIMEOUT = 60s;

class SyncTest : public testing::Test {
  protected:
    void SetUp() override {
        server_.start();
        ASSERT_FALSE(server_.display().empty());
        home_ = fs::temp_directory_path() / ("velorinth-sync-e2e-" + std::to_string(getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_ / "data" / "velorinth");
        x_ = XSession::open();
        ASSERT_NE(x_, nullptr);
    }
    void TearDown() override {
        tool_.reset();
        x_.reset();
        server_.stop();
        fs::remove_all(home_);
    }

    void tap_space() {
        x_->key(XK_space, true);
        std::this_thread::sleep_for(40ms);
        x_->key(XK_space, false);
    }

    // Twenty taps, each a tenth of a second after a click is written to the
    // disk driver's file (where in its buffer the click begins counts too).
    void tap_to_clicks(const fs::path& output) {
        constexpr std::size_t CHANNELS = 2;
        constexpr double RATE = 44'100.0;
        std::ifstream in;
        std::size_t frames = 0;
        std::size_t quiet = 0;
        std::vector<Clock::time_point> taps;
        const auto deadline = Clock::now() + 30s;
        while (tapped_ < 20 && Clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
            if (!in.is_open()) in.open(output, std::ios::binary);
            if (!in.is_open()) continue;
            in.clear();
            std::vector<float> frame(CHANNELS);
            const std::size_t written_before = frames;
            const Clock::time_point seen = Clock::now();
            while (in.read(reinterpret_cast<char*>(frame.data()), sizeof(float) * CHANNELS)) {
                const bool audible = std::abs(frame[0]) > 0.02f;
                if (audible && quiet > static_cast<std::size_t>(0.3 * RATE)) {
                    const auto into_buffer = std::chrono::duration<double>((frames - written_before) / RATE);
                    taps.push_back(seen + std::chrono::duration_cast<Clock::duration>(into_buffer) + 100ms);
                }
                quiet = audible ? 0 : quiet + 1;
                ++frames;
            }
            if (!taps.empty() && Clock::now() >= taps.front()) {
                tap_space();
                taps.erase(taps.begin());
                ++tapped_;
            }
        }
    }

    // What the window shows, kept as NAME.png when VELORINTH_E2E_PICTURES names a folder.
    Picture look(Window window, const std::string& name) {
        Picture picture = x_->grab(window);
        if (const char* keep = std::getenv("VELORINTH_E2E_PICTURES")) {
            fs::create_directories(keep);
            (void)canvas::headless::write_png(fs::path(keep) / ("sync-" + name + ".png"), picture);
        }
        return picture;
    }

    host::testing_support::XvfbProcess server_;
    fs::path home_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<GameProcess> tool_;
    int tapped_ = 0;
};

TEST_F(SyncTest, ARoundOfTapsToTheHeardClicksEndsItAndEscapeLeavesTheSaveAsItWas) {
    const fs::path save = home_ / "data" / "velorinth" / "save";
    std::ofstream(save) << "music 0.5\nrank 2 S\n";
    std::vector<std::string> environment = {
        "DISPLAY=" + server_.display(),
        "SDL_AUDIODRIVER=disk",
        "SDL_DISKAUDIOFILE=" + (home_ / "output.raw").string(),
        "XDG_DATA_HOME=" + (home_ / "data").string(),
        "HOME=" + home_.string(),
        "ASAN_OPTIONS=detect_leaks=0",
    };
    for (const char* pass : {"UBSAN_OPTIONS", "PATH"}) {
        if (const char* value = std::getenv(pass)) environment.push_back(std::string(pass) + "=" + value);
    }
    tool_ = std::make_unique<GameProcess>(VELORINTH_SYNC, environment, home_ / "stderr");
    ASSERT_TRUE(tool_->started());
    std::optional<Window> window;
    ASSERT_TRUE(wait_until(
        [&] {
            window = x_->find_window("Velorinth Sync");
            return window.has_value() || !tool_->running();
        },
        START_TIMEOUT))
        << "no window";
    ASSERT_TRUE(window) << read_file(home_ / "stderr");
    x_->focus(*window);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(wait_until([&] { return lit_share(x_->grab(*window)) > 0.01; }, START_TIMEOUT));
    const Picture instructions = look(*window, "1-listen");

    x_->tap(XK_Return);
    Picture listening;
    ASSERT_TRUE(wait_until(
        [&] {
            listening = x_->grab(*window);
            return changed_share(instructions, listening) > 0.01;
        },
        START_TIMEOUT))
        << "Enter did not start the round";
    look(*window, "2-listening");
    tap_to_clicks(home_ / "output.raw");
    EXPECT_EQ(tapped_, 20) << "the test heard too few clicks";
    // Accepted (the silent round's instructions) or too uneven on a busy
    // machine (the refusal): either way the round is over and another screen shows.
    EXPECT_TRUE(wait_until([&] { return changed_share(listening, x_->grab(*window)) > 0.02; }, 10s))
        << "the round did not end after twenty taps";
    look(*window, "3-after-the-round");

    x_->tap(XK_Escape);
    const std::optional<int> status = tool_->wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(read_file(save), "music 0.5\nrank 2 S\n") << "left before the end: the save as it was";
    // SDL's disk driver says on standard error that it writes a file; nothing else may be there.
    EXPECT_EQ(read_file(home_ / "stderr").find("Error"), std::string::npos) << read_file(home_ / "stderr");
}

}  // namespace
}  // namespace velorinth::e2e
