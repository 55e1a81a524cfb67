// Curves, waveforms and wave-table lookups.
#include "music/song/waveform.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "reference_voice.hpp"

namespace velorinth::music {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

// t is the position within a segment, from 0 to 1, and expected is how much of the way to the next
// value has been covered there.
struct CurveCase {
    Curve curve;
    float t;
    float expected;
};

// Ease-in is 1 - cos(πt / 2), so half way it has covered about 0.29; ease-out is sin(πt / 2),
// about 0.71 there. Full ease is symmetric and passes through 0.5, but at a quarter it has covered
// only about 0.15.
TEST(Curve, ShapesFractions) {
    const CurveCase cases[] = {
        {Curve::linear(), 0.3f, 0.3f},
        {Curve::ease_in_only(), 0.5f, 1.0f - std::cos(PI / 4.0f)},
        {Curve::ease_out_only(), 0.5f, std::sin(PI / 4.0f)},
        {Curve::ease(), 0.5f, 0.5f},
        {Curve::ease(), 0.25f, (1.0f - std::cos(PI * 0.25f)) / 2.0f},
    };
    for (const CurveCase& c : cases) {
        EXPECT_FLOAT_EQ(shape_curve(c.curve, c.t), c.expected) << c.t;
    }
    // The curves may differ in between but must start at 0 and end at 1; otherwise neighbouring
    // segments of an envelope or wave would not meet.
    for (Curve curve : {Curve::linear(), Curve::ease_in_only(), Curve::ease_out_only(), Curve::ease()}) {
        EXPECT_FLOAT_EQ(shape_curve(curve, 0.0f), 0.0f);
        EXPECT_FLOAT_EQ(shape_curve(curve, 1.0f), 1.0f);
    }
}

// Phases are in radians, one period being 2π. The hard square is already low at exactly half a
// period, so the midpoint belongs to the second half. The soft square peaks at 0.5 where the other
// waves reach 1.
TEST(Waveform, KeyPointsOfThePeriod) {
    EXPECT_FLOAT_EQ(triangle_wave(TWO_PI * 0.25f), 1.0f);
    EXPECT_FLOAT_EQ(triangle_wave(TWO_PI * 0.75f), -1.0f);
    EXPECT_FLOAT_EQ(triangle_wave(0.0f), 0.0f);
    EXPECT_EQ(hard_square_wave(TWO_PI * 0.5f), -1.0f);
    EXPECT_EQ(hard_square_wave(TWO_PI * 0.1f), 1.0f);
    EXPECT_FLOAT_EQ(saw_wave(0.0f), -1.0f);
    EXPECT_FLOAT_EQ(saw_wave(TWO_PI * 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(hill_wave(0.0f), -1.0f);
    EXPECT_FLOAT_EQ(hill_wave(PI), 1.0f);
    EXPECT_FLOAT_EQ(soft_square_wave(PI / 2.0f), 0.5f);
}

// Covers -20 to 20 radians, a little over three periods on either side of zero, so negative phases
// are included.
TEST(Waveform, SoftSquareNeverExceedsHalf) {
    for (int i = -2000; i <= 2000; ++i) {
        EXPECT_LE(std::fabs(soft_square_wave(static_cast<float>(i) * 0.01f)), 0.5f);
    }
}

TEST(StandardWaveform, OnlyTheSixNamesHaveTables) {
    for (const char* name : {"sine", "triangle", "hard_square", "saw", "soft_square", "hill"}) {
        const auto table = standard_waveform(name, 256);
        ASSERT_TRUE(table.has_value()) << name;
        EXPECT_EQ(table->size(), 256u);
    }
    // Names must match exactly: neither a shortened name nor another case is accepted.
    for (const char* name : {"square", "tri", "Sine", ""}) {
        EXPECT_FALSE(standard_waveform(name, 256).has_value()) << name;
    }
}

// Entry i of n is taken at phase i / n of the period, so with 8 entries the peak at a quarter
// lands on entry 2. The end of the period is not stored, because it equals entry 0 of the next
// one.
TEST(StandardWaveform, EntryIIsTheWaveAtItsPhase) {
    const auto table = standard_waveform("triangle", 8);
    ASSERT_TRUE(table);
    const std::vector<float> expected{0.0f, 0.5f, 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR((*table)[i], expected[i], 1e-6f) << i;
}

// 0.25 * 256 = 64, so entries 0 to 63 are high and entry 64 is the first low one.
TEST(PulseTable, HighForTheDutyFraction) {
    const WaveTable table = pulse_table(0.25f, 256);
    ASSERT_EQ(table.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_EQ(table[i], i < 64 ? 1.0f : -1.0f) << i;
}

TEST(SampleWave, PointCountsAndTheWrap) {
    // No points give an empty table whatever the size asked for, while a direct lookup gives 0.
    // One point gives a constant, as its wrap segment leads back to itself.
    EXPECT_TRUE(sample_wave({}, 256).empty());
    const std::vector<WavePoint> one{{0.3f, 0.7f, Curve::ease()}};
    EXPECT_EQ(sample_wave(one, 4), (WaveTable{0.7f, 0.7f, 0.7f, 0.7f}));
    EXPECT_EQ(sample_wave_at({}, 0.5f), 0.0f);

    // A rising line to the middle that wraps back down to the start: triangle-like.
    const std::vector<WavePoint> custom{{0.0f, -1.0f, Curve::linear()}, {0.5f, 1.0f, Curve::linear()}};
    const struct {
        float x;
        float y;
    } cases[] = {{0.0f, -1.0f}, {0.25f, 0.0f}, {0.5f, 1.0f}, {0.75f, 0.0f}, {0.9f, -0.6f}};
    for (const auto& c : cases)
        EXPECT_NEAR(sample_wave_at(custom, c.x), c.y, 1e-6f) << c.x;
    // The four entries are taken at x = 0, 0.25, 0.5 and 0.75, the same positions as the first
    // four cases above.
    const WaveTable table = sample_wave(custom, 4);
    EXPECT_EQ(table, (WaveTable{-1.0f, 0.0f, 1.0f, 0.0f}));
}

TEST(SampleWave, WrapStartsBeforeTheFirstPoint) {
    // First point at 0.25: positions below it belong to the wrap segment from the last point.
    const std::vector<WavePoint> points{{0.25f, 0.0f, Curve::linear()}, {0.75f, 1.0f, Curve::linear()}};
    // The wrap segment runs from 0.75 to 1.25 and falls from 1 to 0. Position 0 counts as 1.0,
    // half way along, giving 0.5; position 0.9 is 0.15 / 0.5 = 0.3 along, giving 0.7.
    EXPECT_NEAR(sample_wave_at(points, 0.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(sample_wave_at(points, 0.9f), 0.7f, 1e-6f);
}

TEST(SampleWave, EqualNeighboursJumpToTheSecond) {
    const std::vector<WavePoint> points{
        {0.0f, 0.0f, Curve::linear()}, {0.5f, 1.0f, Curve::linear()}, {0.5f, -1.0f, Curve::linear()}};
    // Before the doubled x the line still heads for the first of the two points, so half way to it
    // the value is 0.5.
    EXPECT_NEAR(sample_wave_at(points, 0.25f), 0.5f, 1e-6f);
    // Exactly at the doubled x the later point wins through the wrap segment from it.
    EXPECT_NEAR(sample_wave_at(points, 0.5f), -1.0f, 1e-6f);
}

TEST(TableSample, PhaseRemainderMatchesTheLibraryBitForBit) {
    std::vector<float> phases{0.0f,          -0.0f, 1e-30f,      -1e-30f, TWO_PI, -TWO_PI,
                              3.0f * TWO_PI, 1e7f,  16777215.0f, 2e7f,    -2e7f,  1e30f};
    std::uint32_t state = 1;
    for (int i = 0; i < 200'000; ++i) {
        // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same phases on each
        // run, so a failure can be repeated.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and give a fraction below 1. The exponent runs from
        // -6 to 23, which spreads the magnitudes from tiny values up to just under 2^23.
        const float magnitude = std::ldexp(static_cast<float>(state >> 8) / 16777216.0f, static_cast<int>(i % 30) - 6);
        phases.push_back(i % 2 == 0 ? magnitude : -magnitude);
        // Multiples of 2π and their neighbours, where a rounded quotient is one off.
        const float multiple = TWO_PI * static_cast<float>(i % 5000);
        phases.push_back(multiple);
        phases.push_back(std::nextafter(multiple, 0.0f));
        phases.push_back(std::nextafter(multiple, 1e9f));
    }
    // The sign is compared separately because 0.0 == -0.0 holds for floats, while std::fmod gives
    // a zero remainder the sign of x.
    for (float x : phases) {
        const float expected = std::fmod(x, TWO_PI);
        const float actual = phase_remainder(x);
        ASSERT_EQ(std::signbit(actual), std::signbit(expected)) << x;
        ASSERT_EQ(actual, expected) << x;
    }
}

TEST(TableSample, MatchesThePlainFormulaBitForBit) {
    const WaveTable sine = *standard_waveform("sine", 256);
    // Three entries, so the length is not a power of two and wrapping the index by masking bits
    // would give wrong results.
    const WaveTable short_table{0.0f, 1.0f, -0.5f};
    std::vector<float> phases{0.0f, -0.0f, TWO_PI, -TWO_PI, 1e7f, 16777215.0f, 2e7f, -2e7f, 1e30f, -1e30f};
    phases.push_back(std::numeric_limits<float>::infinity());
    phases.push_back(std::numeric_limits<float>::quiet_NaN());
    std::uint32_t state = 7;
    for (int i = 0; i < 100'000; ++i) {
        state = state * 1664525u + 1013904223u;
        const float magnitude = std::ldexp(static_cast<float>(state >> 8) / 16777216.0f, static_cast<int>(i % 28) - 4);
        phases.push_back(i % 3 == 0 ? -magnitude : magnitude);
    }
    // Infinity and NaN are among the phases, and NaN never equals itself, so the results are
    // compared as bit patterns.
    for (float x : phases) {
        for (const WaveTable* table : {&sine, &short_table}) {
            const float expected = testing::reference_table_sample(*table, x);
            const float actual = table_sample(*table, x);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected)) << x;
        }
    }
}

// The last entry blends into the first: half way from 1 to -1 is 0, and a quarter of the way is
// 0.5.
TEST(TableSample, InterpolatesAndWraps) {
    WaveTable table(256, 0.0f);
    table[255] = 1.0f;
    table[0] = -1.0f;
    EXPECT_NEAR(table_sample(table, TWO_PI * 255.5f / 256.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(table_sample(table, TWO_PI * 255.25f / 256.0f), 0.5f, 1e-3f);

    // An eighth of a period is entry 0.5 of 4, half way between 0 and 1, and a whole extra period
    // changes nothing. A phase of minus a quarter is the same as three quarters, which is entry 3.
    const WaveTable ramp{0.0f, 1.0f, 2.0f, 3.0f};
    EXPECT_FLOAT_EQ(table_sample(ramp, TWO_PI * 0.125f), 0.5f);
    EXPECT_FLOAT_EQ(table_sample(ramp, TWO_PI * 1.125f), 0.5f);
    // Negative phases count from the end of the period.
    EXPECT_NEAR(table_sample(ramp, -TWO_PI * 0.25f), 3.0f, 1e-5f);
    // An empty table has nothing to index or wrap by, so the lookup must return 0 before it tries.
    EXPECT_EQ(table_sample(WaveTable{}, 1.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(table_sample(ramp, 1e30f)));
}

}  // namespace
}  // namespace velorinth::music
