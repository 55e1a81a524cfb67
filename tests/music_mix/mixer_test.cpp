// The master mix: loops, followers, stingers, gain glide, meters and the end of the stream.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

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
    std::shared_ptr<MixInbox> inbox;
    std::shared_ptr<MixReturns> returns;
    std::unique_ptr<MasterMix> mix;
};

Mix make_mix(std::vector<MixerLayer> layers, std::vector<float> volumes, std::uint64_t start = 0,
             std::optional<SongLoop> loop = std::nullopt, Follower follower = {},
             std::shared_ptr<MixReturns> returns = std::make_shared<MixReturns>()) {
    auto inbox = std::make_shared<MixInbox>();
    auto shared = std::make_shared<SharedMix>(volumes, 1.0f);
    auto mix = std::make_unique<MasterMix>(std::move(layers), shared, start, loop, follower, inbox, returns);
    return {shared, inbox, returns, std::move(mix)};
}

// Pulls `frames` frames and returns their left values.
std::vector<float> lefts(MasterMix& mix, std::size_t frames) {
    std::vector<float> values;
    for (std::size_t i = 0; i < frames; ++i) {
        values.push_back(mix.next().value_or(-1.0f));
        mix.next();
    }
    return values;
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

// A song of one layer that expects a follower at `switch_frame`, and that follower
// (starting at its frame `start`), both handing back into the same returns.
struct Chain {
    Mix first;
    Mix second;
};

Chain chain(std::vector<float> first_layer, std::vector<float> second_layer, std::uint64_t switch_frame,
            std::uint64_t start = 0) {
    Mix first = make_mix({MixerLayer::create(std::move(first_layer), false, 0, 0)}, {1.0f}, 0, std::nullopt,
                         {true, switch_frame});
    Mix second = make_mix({MixerLayer::create(std::move(second_layer), false, 0, start)}, {1.0f}, start, std::nullopt,
                          {}, first.returns);
    return {std::move(first), std::move(second)};
}

TEST(MasterMix, FollowerTakesOverAtTheSwitchFrameWithoutAGap) {
    auto [first, second] = chain(std::vector<float>(20, 0.1f), std::vector<float>(20, 0.3f), 5);
    first.inbox->send_follower(std::move(second.mix));
    const std::vector<float> heard = lefts(*first.mix, 7);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(heard[i], 0.1f, 1e-6f) << i;
    EXPECT_NEAR(heard[5], 0.3f, 1e-6f);
    EXPECT_EQ(second.shared->position_frames(), 2u);
}

TEST(MasterMix, AStingerStillSoundingCarriesOnOverTheFollower) {
    auto [first, second] = chain(std::vector<float>(20, 0.0f), std::vector<float>(20, 0.0f), 5);
    // Six frames of stinger from frame 2: it runs three frames past the switch.
    first.inbox->send_stinger({std::vector<float>(12, 0.5f), 2});
    first.inbox->send_follower(std::move(second.mix));
    const std::vector<float> expected{0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f};
    EXPECT_EQ(lefts(*first.mix, 10), expected);
}

TEST(MasterMix, AFollowersOwnStingerStartsOnItsFirstFrame) {
    auto [first, second] = chain(std::vector<float>(20, 0.0f), std::vector<float>(40, 0.0f), 5, 4);
    second.inbox->send_stinger({std::vector<float>(4, 0.25f), 4});  // the follower's frame 4 is its first
    first.inbox->send_follower(std::move(second.mix));
    const std::vector<float> expected{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.25f, 0.0f};
    EXPECT_EQ(lefts(*first.mix, 8), expected);
}

TEST(MasterMix, AFollowerThatArrivesLateBeginsAtItsFirstFrame) {
    auto [first, second] = chain(ramp(4), ramp(100, 0.01f), 4);
    first.shared->set_expects_follower(true);
    lefts(*first.mix, 10);  // six frames of waiting in silence past the switch frame
    first.inbox->send_follower(std::move(second.mix));
    EXPECT_NEAR(lefts(*first.mix, 2)[1], 0.01f, 1e-6f);
    EXPECT_EQ(second.shared->position_frames(), 2u);
}

TEST(MasterMix, ABufferThatWaitsForTheNextSongIsCountedNotReady) {
    // Filled a block at a time, as the device asks: on time, one block late, and
    // a song played out while the next is not even placed.
    auto [first, second] = chain(ramp(8), ramp(100, 0.01f), 8);
    std::vector<float> block(2 * 4);
    const std::uint64_t before = buffers_not_ready();
    first.mix->fill(block.data(), 4);
    first.mix->fill(block.data(), 4);
    EXPECT_EQ(buffers_not_ready(), before) << "the song itself played";
    first.mix->fill(block.data(), 4);
    EXPECT_EQ(buffers_not_ready(), before + 1) << "its follower was due";
    first.inbox->send_follower(std::move(second.mix));
    first.mix->fill(block.data(), 4);
    EXPECT_EQ(buffers_not_ready(), before + 1) << "the follower plays";

    auto alone = make_mix({MixerLayer::create(ramp(4), false, 0, 0)}, {1.0f});
    alone.shared->set_expects_follower(true);
    alone.mix->fill(block.data(), 4);
    EXPECT_EQ(buffers_not_ready(), before + 1);
    alone.mix->fill(block.data(), 4);
    EXPECT_EQ(buffers_not_ready(), before + 2) << "played out, the next song not placed";
}

TEST(MasterMix, WhatTheAudioSideIsDoneWithIsFreedByTheGameSide) {
    auto [first, second] = chain(std::vector<float>(20, 0.1f), std::vector<float>(20, 0.3f), 5);
    first.inbox->send_stinger({std::vector<float>(2, 0.5f), 0});
    first.inbox->send_follower(std::move(second.mix));
    std::weak_ptr<SharedMix> first_shared = first.shared;
    first.shared.reset();
    lefts(*first.mix, 8);
    // The replaced mix and the played stinger wait in the returns until the game side frees them.
    EXPECT_FALSE(first_shared.expired());
    first.returns->release();
    EXPECT_TRUE(first_shared.expired());
}

TEST(MasterMix, StingersStartOnTime) {
    auto m = make_mix({}, {});
    m.shared->set_expects_follower(true);  // keep the empty mix alive
    m.inbox->send_stinger({std::vector<float>(4, 0.5f), 100});
    for (int frame = 0; frame < 102; ++frame) {
        const float left = *m.mix->next();
        m.mix->next();
        EXPECT_EQ(left, frame == 100 || frame == 101 ? 0.5f : 0.0f) << frame;
    }
    // One sent for a frame already past starts on the next frame.
    m.inbox->send_stinger({std::vector<float>(2, 0.25f), 3});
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

// Blocks mix several frames a layer at a time between loop points, the end of a layer and
// meter publications; they must give the bits, the length and the meters that pulling
// frame by frame gives, whatever the block size.
TEST(MasterMix, BlocksGiveTheValuesFrameByFrameMixingGives) {
    struct Case {
        std::string what;
        std::optional<SongLoop> loop;
        bool repeats;  // the second layer repeats its end part: the mix never ends
        std::size_t frames;
    };
    const std::vector<Case> cases = {
        {"layers that end one after another, then the mix", std::nullopt, false, 3000},
        {"a layer that repeats", std::nullopt, true, 3000},
        {"a song loop", SongLoop{500, 1700}, true, 5000},
    };
    auto make = [](const Case& c) {
        std::vector<MixerLayer> layers;
        layers.push_back(MixerLayer::create(ramp(1500, 0.0007f), false, 0, 0));
        layers.push_back(MixerLayer::create(ramp(333, -0.002f), c.repeats, 100, 0));
        layers.push_back(MixerLayer::create(ramp(2100, 0.0009f), false, 0, 0));
        layers.push_back(MixerLayer::create(ramp(1, 0.3f), true, 0, 0));  // a loop with no repeated part
        Mix m = make_mix(std::move(layers), {0.9f, 0.6f, 1.0f, 1.0f}, 0, c.loop);
        m.shared->set_layer_volume(0, 0.2f);  // a glide under way
        m.inbox->send_stinger({std::vector<float>(600, 0.125f), 700});
        return m;
    };
    for (const Case& c : cases) {
        Mix reference = make(c);
        std::vector<std::uint32_t> expected;
        std::vector<float> expected_levels;
        for (std::size_t frame = 0; frame < c.frames; ++frame) {
            const std::optional<float> left = reference.mix->next();
            if (!left) break;
            expected.push_back(std::bit_cast<std::uint32_t>(*left));
            expected.push_back(std::bit_cast<std::uint32_t>(*reference.mix->next()));
            if (frame % 1024 == 1023) {
                for (std::size_t layer = 0; layer < 4; ++layer)
                    expected_levels.push_back(reference.shared->layer_levels(layer).rms);
                expected_levels.push_back(reference.shared->master_levels().peak);
            }
        }
        for (std::size_t block : {1u, 7u, 256u, 1024u, 4096u}) {
            SCOPED_TRACE(c.what + ", blocks of " + std::to_string(block));
            Mix mix = make(c);
            std::vector<float> out(2 * c.frames);
            std::vector<float> levels;
            std::size_t written = 0;
            while (written < c.frames) {
                const std::size_t want = std::min(block, c.frames - written);
                const std::size_t made = mix.mix->fill(out.data() + 2 * written, want);
                written += made;
                // Blocks that divide 1024 end where the meters are published.
                if (1024 % block == 0 && made > 0 && written % 1024 == 0) {
                    for (std::size_t layer = 0; layer < 4; ++layer)
                        levels.push_back(mix.shared->layer_levels(layer).rms);
                    levels.push_back(mix.shared->master_levels().peak);
                }
                if (made < want) break;
            }
            std::vector<std::uint32_t> got;
            for (std::size_t k = 0; k < 2 * written; ++k)
                got.push_back(std::bit_cast<std::uint32_t>(out[k]));
            EXPECT_EQ(got, expected);
            if (1024 % block == 0) {
                EXPECT_EQ(levels, expected_levels);
            }
        }
    }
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
