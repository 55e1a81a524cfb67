// The master mix: loops, followers, stingers, gain glide, meters and the end of the stream.
#include <gtest/gtest.h>

#include <cmath>

#include "music/mix/mixer.hpp"
#include "music/synth/effects.hpp"

namespace velorinth::music {
namespace {

// A buffer of `frames` frames whose left value is the frame number and right its negative, scaled.
std::vector<float> ramp(std::size_t frames, float scale = 0.0001f) {
    std::vector<float> buffer(2 * frames);
    for (std::size_t k = 0; k < frames; ++k) {
        buffer[2 * k] = static_cast<float>(k) * scale;
        buffer[2 * k + 1] = -static_cast<float>(k) * scale;
    }
    return buffer;
}

struct Mix {
    std::shared_ptr<SharedMix> shared;
    Sender<PendingStinger> stingers;
    Sender<std::unique_ptr<MasterMix>> followers;
    std::unique_ptr<MasterMix> mix;
};

Mix make_mix(std::vector<MixerLayer> layers, std::vector<float> volumes, std::uint64_t start = 0,
             std::optional<SongLoop> loop = std::nullopt, Follower follower = {}) {
    auto [stinger_tx, stinger_rx] = channel<PendingStinger>();
    auto [follower_tx, follower_rx] = channel<std::unique_ptr<MasterMix>>();
    auto shared = std::make_shared<SharedMix>(volumes, 1.0f);
    auto mix = std::make_unique<MasterMix>(std::move(layers), shared, start, loop, follower, stinger_rx, follower_rx);
    return {shared, stinger_tx, follower_tx, std::move(mix)};
}

TEST(MixerLayer, LoopSkipReentersTheRepeatedPart) {
    // 8 frames, looping from frame 4: entering at frame 10 lands at 4 + (10 - 8) = 6.
    MixerLayer layer = MixerLayer::create(ramp(8), true, 4, 10);
    EXPECT_EQ(layer.loop_start, 8u);
    EXPECT_EQ(layer.position, 12u);
    MixerLayer plain = MixerLayer::create(ramp(8), false, 0, 10);
    EXPECT_EQ(plain.position, 16u);
    EXPECT_TRUE(plain.exhausted());
}

TEST(MasterMix, PlaysLayersThenLoopsFromTheLoopStart) {
    auto m = make_mix({MixerLayer::create(ramp(4, 0.1f), true, 2, 0)}, {1.0f});
    std::vector<float> lefts;
    for (int i = 0; i < 8; ++i) {
        lefts.push_back(*m.mix->next());
        m.mix->next();
    }
    const std::vector<float> expected{0.0f, 0.1f, 0.2f, 0.3f, 0.2f, 0.3f, 0.2f, 0.3f};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(lefts[i], expected[i], 1e-6f) << i;
}

TEST(MasterMix, EndsWhenEveryLayerIsExhaustedUnlessAFollowerIsExpected) {
    auto done = make_mix({MixerLayer::create(ramp(3), false, 0, 0)}, {1.0f});
    int values = 0;
    while (done.mix->next())
        ++values;
    EXPECT_EQ(values, 2 * 3);  // every frame is played, then the layer is exhausted
    auto waiting = make_mix({MixerLayer::create(ramp(3), false, 0, 0)}, {1.0f}, 0, std::nullopt, {true, 100});
    for (int i = 0; i < 150; ++i)
        EXPECT_TRUE(waiting.mix->next()) << i;
    auto flagged = make_mix({}, {});
    flagged.shared->set_expects_follower(true);
    EXPECT_TRUE(flagged.mix->next());
    flagged.shared->set_expects_follower(false);
    flagged.mix->next();
    EXPECT_FALSE(flagged.mix->next());
}

TEST(MasterMix, FollowerTakesOverAtTheSwitchFrameWithoutAGap) {
    auto first =
        make_mix({MixerLayer::create(std::vector<float>(20, 0.1f), false, 0, 0)}, {1.0f}, 0, std::nullopt, {true, 5});
    auto second = make_mix({MixerLayer::create(std::vector<float>(20, 0.3f), false, 0, 0)}, {1.0f}, 0);
    first.followers.send(std::move(second.mix));
    std::vector<float> lefts;
    for (int i = 0; i < 7; ++i) {
        lefts.push_back(*first.mix->next());
        first.mix->next();
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(lefts[i], 0.1f, 1e-6f) << i;
    EXPECT_NEAR(lefts[5], 0.3f, 1e-6f);
    EXPECT_EQ(second.shared->position_frames(), 2u);
}

TEST(MasterMix, StingersStartOnTime) {
    auto m = make_mix({}, {});
    m.shared->set_expects_follower(true);  // keep the empty mix alive
    m.stingers.send({std::vector<float>(4, 0.5f), 100});
    for (int frame = 0; frame < 102; ++frame) {
        const float left = *m.mix->next();
        m.mix->next();
        EXPECT_EQ(left, frame == 100 || frame == 101 ? 0.5f : 0.0f) << frame;
    }
    // One sent for a frame already past starts on the next frame.
    m.stingers.send({std::vector<float>(2, 0.25f), 3});
    EXPECT_EQ(*m.mix->next(), 0.25f);
}

TEST(MasterMix, LayerVolumeGlidesHalfAPercentPerFrame) {
    auto m = make_mix({MixerLayer::create(std::vector<float>(4000, 0.5f), false, 0, 0)}, {1.0f});
    m.shared->set_layer_volume(0, 0.0f);
    const float first = *m.mix->next();
    m.mix->next();
    EXPECT_NEAR(first, 0.5f * 0.995f, 1e-6f);
    const float second = *m.mix->next();
    EXPECT_NEAR(second, 0.5f * 0.995f * 0.995f, 1e-6f);
}

TEST(MasterMix, PublishesMetersEvery1024FramesAndSoftClips) {
    auto m = make_mix({MixerLayer::create(std::vector<float>(2 * 3000, 2.0f), false, 0, 0)}, {1.0f});
    for (int i = 0; i < 2 * 1023; ++i)
        m.mix->next();
    EXPECT_EQ(m.shared->master_levels().peak, 0.0f);
    m.mix->next();
    EXPECT_NEAR(m.mix->next().value(), soft_clip(2.0f), 1e-7f);
    EXPECT_NEAR(m.shared->master_levels().peak, soft_clip(2.0f), 1e-6f);
    EXPECT_NEAR(m.shared->layer_levels(0).peak, 2.0f, 1e-6f);
    EXPECT_NEAR(m.shared->layer_levels(0).rms, 2.0f, 1e-5f);
    EXPECT_EQ(m.shared->layer_levels(7).peak, 0.0f);
}

TEST(MasterMix, SeekMovesEveryLayerAndThePosition) {
    auto m = make_mix({MixerLayer::create(ramp(44'100 * 2, 0.00001f), false, 0, 0)}, {1.0f});
    m.mix->next();
    m.mix->try_seek(1.0);
    EXPECT_EQ(m.shared->position_frames(), 44'100u);
    EXPECT_NEAR(*m.mix->next(), 0.441f, 1e-5f);
}

TEST(BuildMixer, SkipsLayersWithoutBuffersAndTakesVolumes) {
    Layer quiet;
    quiet.volume = 0.25f;
    Layer bound;
    bound.volume_param = ParamScale{"drums", 2.0f};
    Layer silent;
    const Layer* layers[] = {&quiet, &silent, &bound};
    std::vector<std::optional<LayerBuffer>> buffers{ramp(10), std::nullopt, ramp(10)};
    MixerBuild build = build_mixer_from(layers, std::move(buffers), Tempo{120.0f, 1.0f, 8.0f}, 0, {{"drums", 0.3f}});
    ASSERT_EQ(build.layers.size(), 2u);
    EXPECT_EQ(build.index_map[0], 0u);
    EXPECT_FALSE(build.index_map[1].has_value());
    EXPECT_EQ(build.index_map[2], 1u);
    EXPECT_FLOAT_EQ(build.target_volumes[0], 0.25f);
    EXPECT_FLOAT_EQ(build.target_volumes[1], 0.6f);
}

}  // namespace
}  // namespace velorinth::music
