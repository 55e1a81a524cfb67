// Packed layer buffers: every value within half a step of its block, the steps as
// fine as each block's own level, numbers that are not finite tamed, half the
// bytes (less where a block's two channels are alike), and a packed layer plays, loops and seeks in the mix as its
// floats do.
#include "music/mix/packed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

TEST(PackedBuffer, ABlockWhoseChannelsPackAlikeKeepsThemOnce) {
    // Frames in the middle, frames apart, frames in the middle whose right channel is
    // off by far less than a step, and a last block of a single frame in the middle.
    const std::vector<float> mono = wave(BLOCK / 2, 0.5f);
    const std::vector<float> apart = wave(BLOCK, 0.5f);
    std::vector<float> samples;
    for (float value : mono)
        samples.insert(samples.end(), {value, value});
    samples.insert(samples.end(), apart.begin(), apart.end());
    for (float value : mono)
        samples.insert(samples.end(), {value, value * (1.0f + 1e-7f)});
    samples.insert(samples.end(), {0.125f, 0.125f});
    const PackedBuffer packed = PackedBuffer::pack(samples);
    ASSERT_EQ(packed.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t block = i / BLOCK;
        ASSERT_NEAR(packed[i], samples[i], 0.5f / PackedBuffer::LARGEST_STEP) << i;
        if (block != 1 && i % 2 == 1) {
            ASSERT_EQ(packed[i], packed[i - 1]) << i;
        }
    }
    EXPECT_EQ(packed[3 * BLOCK + 1], 0.125f);
    // The zeros, three half blocks, a whole one, and a little for each block's scale and start.
    EXPECT_LE(packed.bytes(), (BLOCK + 3 * BLOCK / 2 + BLOCK) * sizeof(std::int16_t) + 4 * 8);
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

// The step each value rounds to in its block, as 16-bit steps would keep it.
std::vector<std::int16_t> plain_steps(const std::vector<float>& samples) {
    std::vector<std::int16_t> steps(samples.size());
    for (std::size_t first = 0; first < samples.size(); first += BLOCK) {
        const std::size_t end = std::min(samples.size(), first + BLOCK);
        float peak = 0.0f;
        for (std::size_t i = first; i < end; ++i) {
            if (std::isfinite(samples[i])) peak = std::max(peak, std::abs(samples[i]));
        }
        if (peak < 1e-30f) continue;
        const float scale = peak / PackedBuffer::LARGEST_STEP;
        for (std::size_t i = first; i < end; ++i) {
            float step = 0.0f;
            if (std::isinf(samples[i])) {
                step = std::copysign(PackedBuffer::LARGEST_STEP, samples[i]);
            } else if (!std::isnan(samples[i])) {
                step = std::clamp(std::nearbyint(samples[i] / scale), -PackedBuffer::LARGEST_STEP,
                                  PackedBuffer::LARGEST_STEP);
            }
            steps[i] = static_cast<std::int16_t>(step);
        }
    }
    return steps;
}

// A value `step` steps of its block's scale.
float at_step(const std::vector<float>& samples, std::size_t index, std::int16_t step) {
    const std::size_t first = index / BLOCK * BLOCK;
    float peak = 0.0f;
    for (std::size_t i = first; i < std::min(samples.size(), first + BLOCK); ++i) {
        if (std::isfinite(samples[i])) peak = std::max(peak, std::abs(samples[i]));
    }
    return peak < 1e-30f ? 0.0f : static_cast<float>(step) * (peak / PackedBuffer::LARGEST_STEP);
}

TEST(PackedBuffer, TheCodeGivesBackEveryStepExactly) {
    // Numbers from a fixed generator, for noise.
    std::uint32_t state = 0x2545F491u;
    auto noise = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 4294967296.0f * 2.0f - 1.0f;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<float> samples;
    };
    std::vector<Case> cases;
    cases.push_back({"a smooth wave, stereo apart", wave(5 * BLOCK + 17, 0.7f)});
    {
        std::vector<float> samples;
        for (float value : wave(3 * BLOCK, 0.3f))
            samples.insert(samples.end(), {value, value});
        samples.push_back(0.5f);  // an odd last value
        cases.push_back({"a wave in the middle, and an odd tail", samples});
    }
    {
        std::vector<float> samples(4 * BLOCK);
        for (float& value : samples)
            value = noise();
        cases.push_back({"white noise", samples});
    }
    {
        std::vector<float> samples(3 * BLOCK);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / 2) % 2 == 0 ? 1.0f : -1.0f;  // full swings every frame
        cases.push_back({"a square at its highest frequency", samples});
    }
    {
        std::vector<float> samples(3 * BLOCK, 0.0f);
        samples[BLOCK + 101] = 0.9f;  // one click in a quiet block
        samples[BLOCK + 300] = 1e-6f;
        cases.push_back({"a click in silence", samples});
    }
    {
        std::vector<float> samples = wave(2 * BLOCK, 0.5f);
        samples[10] = nan;
        samples[11] = inf;
        samples[600] = -inf;
        cases.push_back({"numbers that are not finite", samples});
    }
    cases.push_back({"one value", {0.25f}});
    cases.push_back({"one frame", {0.25f, -0.125f}});
    for (const Case& c : cases) {
        const PackedBuffer packed = PackedBuffer::pack(c.samples);
        const std::vector<std::int16_t> steps = plain_steps(c.samples);
        ASSERT_EQ(packed.size(), c.samples.size()) << c.what;
        PackedBuffer::Cursor forward;
        for (std::size_t i = 0; i < c.samples.size(); ++i)
            ASSERT_EQ(forward.value(packed, i), at_step(c.samples, i, steps[i])) << c.what << ", value " << i;
        // Backwards, and hopping between blocks, through one cursor; and one by one.
        PackedBuffer::Cursor hopping;
        for (std::size_t n = 0; n < c.samples.size(); ++n) {
            const std::size_t back = c.samples.size() - 1 - n;
            const std::size_t hop = (n * 769) % c.samples.size();
            ASSERT_EQ(hopping.value(packed, back), at_step(c.samples, back, steps[back])) << c.what << ", " << back;
            ASSERT_EQ(hopping.value(packed, hop), at_step(c.samples, hop, steps[hop])) << c.what << ", " << hop;
            ASSERT_EQ(packed[hop], at_step(c.samples, hop, steps[hop])) << c.what << ", " << hop;
        }
        // Never more than the 16-bit steps and each block's scale, start and shape.
        const std::size_t blocks = (c.samples.size() + BLOCK - 1) / BLOCK;
        EXPECT_LE(packed.bytes(), c.samples.size() * sizeof(std::int16_t) + blocks * 9 + 16) << c.what;
    }
}

TEST(PackedBuffer, ASmoothWaveKeepsFarFewerBytesThanItsSteps) {
    const std::vector<float> samples = wave(64 * BLOCK, 0.8f);
    const PackedBuffer packed = PackedBuffer::pack(samples);
    EXPECT_LE(packed.bytes(), samples.size() * sizeof(std::int16_t) * 2 / 3);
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
