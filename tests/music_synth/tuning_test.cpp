// Tunings: equal temperaments, normalised ratio lists and step ratios.
#include "music/song/tuning.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velorinth::music {
namespace {

TEST(Tuning, DefaultTuningRatios) {
    const Tuning tuning = default_tuning();
    ASSERT_EQ(tuning.ratios.size(), 12u);
    EXPECT_EQ(tuning.period, 2.0f);
    EXPECT_EQ(Tuning::ratio(tuning, 0.0f), 1.0f);
    // Whole periods must be exact powers of the period, so these comparisons allow no rounding
    // error.
    EXPECT_EQ(Tuning::ratio(tuning, 12.0f), 2.0f);
    EXPECT_EQ(Tuning::ratio(tuning, -12.0f), 0.5f);
    EXPECT_EQ(Tuning::ratio(tuning, 24.0f), 4.0f);
    EXPECT_FLOAT_EQ(Tuning::ratio(tuning, 0.5f), std::pow(2.0f, 1.0f / 24.0f));
    // Fractions interpolate between the steps on either side, here -1 and 0, which takes rounding
    // down rather than towards zero.
    EXPECT_FLOAT_EQ(Tuning::ratio(tuning, -0.5f), std::pow(2.0f, -1.0f / 24.0f));
    EXPECT_FLOAT_EQ(Tuning::ratio(tuning, 7.0f), std::pow(2.0f, 7.0f / 12.0f));
    // -13 steps are two periods down plus step 11: 2^(11/12) / 4 = 2^(-13/12).
    EXPECT_FLOAT_EQ(Tuning::ratio(tuning, -13.0f), std::pow(2.0f, -13.0f / 12.0f));
    EXPECT_FLOAT_EQ(Tuning::ratio(tuning, 11.5f), std::pow(2.0f, 11.5f / 12.0f));
}

TEST(Tuning, PitchToFrequency) {
    // Pitch 0 is the reference frequency itself, so 12 steps up double 440 to 880.
    EXPECT_EQ(pitch_to_frequency_in(default_tuning(), 12.0f, 440.0f), 880.0f);
    EXPECT_FLOAT_EQ(pitch_to_frequency_in(default_tuning(), -9.0f, 440.0f), 261.62558f);
}

TEST(Tuning, EqualCountsZeroAsOne) {
    EXPECT_EQ(Tuning::equal(0).ratios, std::vector<float>{1.0f});
    const Tuning five = Tuning::equal(5);
    ASSERT_EQ(five.ratios.size(), 5u);
    EXPECT_EQ(Tuning::ratio(five, 5.0f), 2.0f);
    EXPECT_FLOAT_EQ(Tuning::ratio(five, 1.0f), std::pow(2.0f, 0.2f));
}

TEST(Tuning, FromRatiosNormalisesToTheFirst) {
    EXPECT_EQ(Tuning::from_ratios({2.0f, 2.5f, 3.0f}, 3.0f).ratios, (std::vector<float>{1.0f, 1.25f, 1.5f}));
    EXPECT_EQ(Tuning::from_ratios({2.0f, 2.5f, 3.0f}, 3.0f).period, 3.0f);
    // A first ratio of 0 can't serve as divisor, so the list is kept as given. An empty list
    // becomes the single ratio 1.
    EXPECT_EQ(Tuning::from_ratios({0.0f, 1.5f}, 2.0f).ratios, (std::vector<float>{0.0f, 1.5f}));
    EXPECT_EQ(Tuning::from_ratios({}, 2.0f).ratios, std::vector<float>{1.0f});
}

TEST(Tuning, JustScaleInterpolatesGeometrically) {
    const Tuning just = Tuning::from_ratios({1.0f, 1.25f, 1.5f}, 2.0f);
    EXPECT_EQ(Tuning::ratio(just, 1.0f), 1.25f);
    // Three steps make a period of 2, so step 4 is 2 * 1.25. Going down, -1 is the last step one
    // period lower, 1.5 / 2, and -2 is 1.25 / 2.
    EXPECT_EQ(Tuning::ratio(just, 4.0f), 2.5f);
    EXPECT_EQ(Tuning::ratio(just, -1.0f), 0.75f);
    EXPECT_EQ(Tuning::ratio(just, -2.0f), 0.625f);
    // Between the last step and the next period's first.
    EXPECT_FLOAT_EQ(Tuning::ratio(just, 2.5f), 1.5f * std::sqrt(2.0f / 1.5f));
}

TEST(Tuning, EmptyRatioListActsAsOneStep) {
    // Direct construction bypasses from_ratios, so the list really stays empty. Each step is then
    // a whole period: 3^2 = 9 for two steps and 3^1.5 for one and a half.
    const Tuning empty{{}, 3.0f};
    EXPECT_EQ(Tuning::ratio(empty, 2.0f), 9.0f);
    EXPECT_FLOAT_EQ(Tuning::ratio(empty, 1.5f), 3.0f * std::sqrt(3.0f));
}

}  // namespace
}  // namespace velorinth::music
