// A fight's phase change on the real songs, through the game's song player, with the
// mix pulled frame by frame: the next phase begins on the very frame the loop ends,
// without a gap and without the wait a late render would cost.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fight/tracks.hpp"
#include "fight/warden.hpp"
#include "music/mix/mixer.hpp"
#include "music/player/song_player.hpp"

namespace velorinth {
namespace {

// Hands the test every mix the player queues, so it can pull them itself.
struct PulledOutput final : music::MusicOutput {
    std::vector<std::unique_ptr<music::MasterMix>>& mixes;
    explicit PulledOutput(std::vector<std::unique_ptr<music::MasterMix>>& list) : mixes(list) {}
    void append(std::unique_ptr<music::MasterMix> mix) override { mixes.push_back(std::move(mix)); }
    void pause() override {}
    void resume() override {}
    bool is_paused() const override { return false; }
    void stop() override {}
    void set_speed(float) override {}
    void seek(double) override {}
    std::size_t queued() const override { return 1; }
};

struct PulledBackend final : music::MusicBackend {
    std::vector<std::unique_ptr<music::MasterMix>> mixes;
    std::unique_ptr<music::MusicOutput> create_output() override { return std::make_unique<PulledOutput>(mixes); }
    std::chrono::duration<double> output_latency() const override { return {}; }
};

TEST(FightMusic, TheNextPhaseBeginsOnTheFrameTheLoopEnds) {
    std::vector<music::TrackSource> sources = builtin_track_sources();
    sources.emplace_back("fight.track", fight_track(TESS));
    auto program = music::SongProgram::from_sources(sources, "fight.track");
    ASSERT_TRUE(program.has_value()) << program.error().message();
    program->entry = "tess1";

    PulledBackend backend;
    music::SongPlayer player;
    player.params["phase"] = 1.0f;
    ASSERT_TRUE(player.play(&backend, std::make_shared<const music::SongProgram>(std::move(*program))));
    for (int i = 0; i < 20'000 && player.is_starting(); ++i) {
        ASSERT_TRUE(player.update(&backend));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(player.playback()->song, "tess1");
    music::MasterMix& mix = *backend.mixes.front();
    const std::uint64_t end_frame = static_cast<std::uint64_t>(*player.deadline() * music::SAMPLE_RATE + 0.5);
    // The game asks for phase 2 from beat 24 on; the decision comes half a second
    // before the end, and the next song, rendered since tess1 began, is handed over.
    player.params["phase"] = 2.0f;
    mix.try_seek(static_cast<double>(end_frame) / music::SAMPLE_RATE - 0.4);
    for (int i = 0; i < 20'000 && !player.next_song_handed_over(); ++i) {
        ASSERT_TRUE(player.update(&backend));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(player.next_song_handed_over());
    float heard_before = 0.0f;
    while (mix.frame() < end_frame) {
        heard_before = std::max(heard_before, std::fabs(mix.next().value_or(0.0f)));
        mix.next();
        if (mix.frame() % 735 == 0) {
            ASSERT_TRUE(player.update(&backend));
        }
    }
    EXPECT_GT(heard_before, 0.01f);
    // The first frame after the loop is tess2's first frame: its own block starts at 0
    // and counts on from there, so it was in place before the switch.
    ASSERT_TRUE(mix.next().has_value());
    mix.next();
    ASSERT_TRUE(player.update(&backend));
    EXPECT_EQ(player.playback()->song, "tess2");
    EXPECT_EQ(player.shared()->position_frames(), 1u);
}

}  // namespace
}  // namespace velorinth
