// Packed layer buffers: every value within half a step of its block, the steps as
// fine as each block's own level, numbers that are not finite tamed, half the
// bytes, and a packed layer plays, loops and seeks in the mix as its floats do.
#include "music/mix/packed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "music/mix/mixer.hpp"

namespace velorinth::music {
namespace {

constexpr std::size_t BLOCK = PackedBuffer::BLOCK_VALUES;

// A wave of `values` values at `level`, its frequency off any block's length.
std::vector<float> wave(std::size_t values, float level) {
    std::vector<float> samples(values);
    for (std::size_t i = 0; i < values; ++i)
        samples[i] = level * std::sin(0.0137f * static_cast<float>(i) + 0.3f);
    return samples;
}

TEST(PackedBuffer, EveryValueIsWithinHalfAStepOfItsOwnBlock) {
    // A loud block, a very quiet one, silence and a partial last block.
    std::vector<float> samples = wave(BLOCK, 3.5f);
    for (float value : wave(BLOCK, 1e-4f))
        samples.push_back(value);
    samples.insert(samples.end(), BLOCK, 0.0f);
    for (float value : wave(BLOCK / 3, 0.25f))
        samples.push_back(value);
    const PackedBuffer packed = PackedBuffer::pack(samples);
    ASSERT_EQ(packed.size(), samples.size());
    for (std::size_t block = 0; block * BLOCK < samples.size(); ++block) {
        const std::size_t end = std::min(samples.size(), (block + 1) * BLOCK);
        float peak = 0.0f;
        for (std::size_t i = block * BLOCK; i < end; ++i)
            peak = std::max(peak, std::abs(samples[i]));
        const float half_step = peak / (2.0f * PackedBuffer::LARGEST_STEP);
        for (std::size_t i = block * BLOCK; i < end; ++i)
            ASSERT_LE(std::abs(packed[i] - samples[i]), half_step * 1.0001f) << "value " << i;
    }
    EXPECT_EQ(packed[2 * BLOCK + 7], 0.0f);
    // Half the bytes of the floats, and a little for each block's scale and start.
    EXPECT_LE(packed.bytes(), samples.size() * sizeof(float) / 2 + 4 * 8);
}

TEST(PackedBuffer, SilentBlocksShareOneBlockOfZeros) {
    // A note, a long rest, a note: six of the eight blocks are silent.
    std::vector<float> samples = wave(BLOCK, 0.5f);
    samples.insert(samples.end(), 6 * BLOCK, 0.0f);
    for (float value : wave(BLOCK, 0.25f))
        samples.push_back(value);
    const PackedBuffer packed = PackedBuffer::pack(samples);
    ASSERT_EQ(packed.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.0f) {
            ASSERT_EQ(packed[i], 0.0f) << i;
        }
        ASSERT_NEAR(packed[i], samples[i], 0.5f / PackedBuffer::LARGEST_STEP) << i;
    }
    EXPECT_LE(packed.bytes(), 3 * BLOCK * sizeof(std::int16_t) + 8 * 8);
}

TEST(PackedBuffer, NumbersThatAreNotFiniteAreTamed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        std::vector<float> samples;
        std::vector<float> expected;
    } cases[] = {
        {{0.5f, nan, -0.25f}, {0.5f, 0.0f, -0.25f}},
        {{0.5f, inf, -inf}, {0.5f, 0.5f, -0.5f}},
        {{nan, inf}, {0.0f, 0.0f}},  // nothing finite to scale by
        {{1e-38f, -1e-38f}, {0.0f, 0.0f}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const PackedBuffer packed = PackedBuffer::pack(c.samples);
        ASSERT_EQ(packed.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(packed[i], c.expected[i], 1e-4f) << i;
    }
}

TEST(PackedBuffer, APackedLayerMixesLoopsAndSeeksAsItsFloatsDo) {
    const std::vector<float> samples = wave(6 * BLOCK + 10, 0.6f);
    auto floats = std::make_shared<const LayerBuffer>(samples);
    auto packed = std::make_shared<const PackedBuffer>(PackedBuffer::pack(samples));
    auto mix_of = [](MixerLayer layer) {
        auto shared = std::make_shared<SharedMix>(std::vector<float>{0.8f}, 0.9f);
        std::vector<MixerLayer> layers;
        layers.push_back(std::move(layer));
        return MasterMix(std::move(layers), shared, 5, std::nullopt, Follower{});
    };
    // Looping from frame 100 of the buffer, starting 5 frames in, seeking once.
    MasterMix from_floats = mix_of(MixerLayer::create(floats, true, 100, 5));
    MasterMix from_packed = mix_of(MixerLayer::create(packed, true, 100, 5));
    std::vector<float> a(2 * 5000);
    std::vector<float> b(2 * 5000);
    ASSERT_EQ(from_floats.fill(a.data(), 2500), from_packed.fill(b.data(), 2500));
    from_floats.try_seek(0.01);
    from_packed.try_seek(0.01);
    ASSERT_EQ(from_floats.fill(a.data() + 5000, 2500), from_packed.fill(b.data() + 5000, 2500));
    float largest = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    EXPECT_GT(largest, 0.0f);  // packed, not copied
    EXPECT_LE(largest, 1.0f / 32768.0f);
}

}  // namespace
}  // namespace velorinth::music
