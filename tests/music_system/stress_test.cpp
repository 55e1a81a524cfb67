// Many one-shots and many short-lived music players against a running device: nothing
// crashes, nothing leaks, and every source is freed on the game thread. Also run under
// ThreadSanitizer (a build with VELORINTH_TSAN=ON).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "music/system/sound_system.hpp"
#include "test_sources.hpp"

namespace velorinth::music {
namespace {

using namespace std::chrono_literals;
using testing::make_source;
using testing::Probe;

TEST(SoundSystemStress, ThousandOneShotsAndFiftyPlayers) {
    SoundSystem system = SoundSystem::create();
    ASSERT_TRUE(system.has_device());
    std::vector<std::shared_ptr<Probe>> probes;

    for (int index = 0; index < 1'000; ++index) {
        auto probe = std::make_shared<Probe>();
        const auto rate = index % 3 == 0 ? 48'000u : 44'100u;
        const auto channels = static_cast<std::uint16_t>(1 + index % 2);
        system.play(make_source(testing::sine(220.0 + index, rate, 0.0f, 0.001f), channels, rate,
                                64 + (index * 37) % 2'000, probe));
        probes.push_back(probe);

        if (index % 20 == 0) {
            std::optional<MusicPlayer> player = system.create_sink();
            ASSERT_TRUE(player.has_value());
            auto song = std::make_shared<Probe>();
            player->append(make_source(testing::constant(0.001f), 2, 44'100, std::nullopt, song));
            player->set_speed(0.5f + static_cast<float>(index % 7) * 0.25f);
            probes.push_back(song);
            if (index % 40 == 0) std::this_thread::sleep_for(1ms);
            player->stop();
        }
        if (index % 100 == 0) system.release_finished();
    }

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (system.mixer()->active_inputs() != 0 || system.mixer()->passes() < 3) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(5ms);
    }
    // The last pass may have retired inputs after the count was read; one more pass settles it.
    const std::uint64_t settled = system.mixer()->passes() + 1;
    while (system.mixer()->passes() < settled)
        std::this_thread::sleep_for(2ms);
    system.release_finished();

    for (const auto& probe : probes) {
        EXPECT_TRUE(probe->destroyed.load());
        EXPECT_FALSE(probe->destroyed_elsewhere.load());
    }
}

}  // namespace
}  // namespace velorinth::music
