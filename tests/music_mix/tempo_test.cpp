// The time base at its edges: a tempo that slows down to a stop, and beats
// beyond every frame count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "music/mix/tempo.hpp"
#include "music/song/sample_count.hpp"

namespace velorinth::music {
namespace {

constexpr float INFINITE = std::numeric_limits<float>::infinity();

// 120 falling to 60 over 4 beats reaches tempo 0 at beat 8 (span / (1 - scale)):
// that beat and every later one is never reached, rather than no number at all.
TEST(Tempo, BeatsBeyondASlowdownToAStopLieInfinitelyFar) {
    const Tempo slowing{120.0f, 0.5f, 4.0f};
    EXPECT_TRUE(std::isfinite(slowing.seconds_at(7.9f)));
    for (float beat : {8.0f, 10.0f, 1e30f})
        EXPECT_EQ(slowing.seconds_at(beat), INFINITE) << beat;
    EXPECT_EQ(beat_frame(slowing, 10.0f), LARGEST_COUNT);
    EXPECT_EQ(song_end_frame(slowing, 10.0f), LARGEST_COUNT);
    // A span so long that the ramp's factor overflows still starts at 0 seconds.
    EXPECT_EQ((Tempo{1.0f, 0.001f, 3e38f}.seconds_at(0.0f)), 0.0f);
}

TEST(SampleCount, SaturatesAndTreatsNanAsZero) {
    struct Case {
        double value;
        std::size_t count;
    };
    for (const Case& c : {Case{2.9, 2}, Case{-1.0, 0}, Case{std::nan(""), 0}, Case{1e300, LARGEST_COUNT},
                          Case{std::numeric_limits<double>::infinity(), LARGEST_COUNT}}) {
        EXPECT_EQ(saturating_count(c.value), c.count) << c.value;
        EXPECT_EQ(saturating_count(static_cast<float>(c.value)), c.count) << c.value;
    }
}

}  // namespace
}  // namespace velorinth::music
