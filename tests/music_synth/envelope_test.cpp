// Point-list envelopes as voices read them.
#include "music/synth/envelope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "music/synth/voice.hpp"

namespace velorinth::music {
namespace {

TEST(Envelope, PointCounts) {
    // Without points the level is 0, and a single point gives its y at any time, before or after
    // its own x.
    EXPECT_EQ(envelope_at({}, 0.5f), 0.0f);
    const std::vector<WavePoint> one{{0.5f, 0.7f, Curve::ease()}};
    EXPECT_EQ(envelope_at(one, 0.0f), 0.7f);
    EXPECT_EQ(envelope_at(one, 1.0f), 0.7f);
}

TEST(Envelope, SegmentsAndEnds) {
    const std::vector<WavePoint> points{
        {0.2f, 1.0f, Curve::linear()}, {0.6f, 3.0f, Curve::ease_out_only()}, {1.0f, 2.0f, Curve::linear()}};
    // A segment takes its curve from the point it starts at. At 0.4 the line from 1 to 3 is half
    // done, giving 2. At 0.8 the eased segment from 3 to 2 is half done in time but sin(pi / 4)
    // done in level, giving about 2.293.
    const struct {
        float t;
        float expected;
    } cases[] = {
        {0.0f, 1.0f},  // before the first point
        {0.2f, 1.0f}, {0.4f, 2.0f}, {0.8f, 3.0f - std::sin(std::numbers::pi_v<float> / 4.0f)},
        {1.0f, 2.0f},  // nothing lies beyond: the last y
        {1.5f, 2.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(envelope_at(points, c.t), c.expected, 1e-6f) << c.t;
}

TEST(Envelope, StackedPointsJump) {
    // Two points at the same x: past them the second one's segment applies.
    const std::vector<WavePoint> points{{0.0f, 0.0f, Curve::linear()},
                                        {0.5f, 1.0f, Curve::linear()},
                                        {0.5f, 4.0f, Curve::linear()},
                                        {1.0f, 0.0f, Curve::linear()}};
    EXPECT_NEAR(envelope_at(points, 0.25f), 0.5f, 1e-6f);
    // Halfway from 4 down to 0 is 2. Starting from the first of the stacked points would give 0.5
    // instead.
    EXPECT_NEAR(envelope_at(points, 0.75f), 2.0f, 1e-6f);
}

TEST(Envelope, VoiceFollowsItsVolumeAndFrequencyEnvelopes) {
    Sound sound;
    sound.harmonics = {Harmonic{"flat", 1.0f, 1.0f, 0.0f}};
    // A table of constant 1 makes the harmonic independent of the phase, so the output shows the
    // volume envelope alone.
    Voice voice = with_tables(Voice::create(sound, 441.0f, 0.1f), std::vector<WaveTable>{WaveTable(256, 1.0f)});
    voice.volume_envelope = {{0.0f, 0.0f, Curve::linear()}, {1.0f, 1.0f, Curve::linear()}};
    voice.frequency_envelope = {{0.0f, 441.0f, Curve::linear()}, {1.0f, 882.0f, Curve::linear()}};
    std::vector<float> out;
    std::vector<float> steps;
    while (true) {
        // The phase advances inside next(), so the difference across the call is the step that
        // sample used.
        const float before = voice.phase;
        const auto sample = voice.next();
        if (!sample) break;
        out.push_back(*sample);
        steps.push_back(voice.phase - before);
    }
    ASSERT_EQ(out.size(), 4410u);
    EXPECT_EQ(out[0], 0.0f);
    // Sample 2205 of 4410 is at time 0.5: envelope level 0.5 times the voice's fixed factor of
    // 0.5.
    EXPECT_NEAR(out[2205], 0.25f, 1e-6f);
    const float base_step = 441.0f * TWO_PI / 44100.0f;
    EXPECT_NEAR(steps[0] / base_step, 1.0f, 1e-4f);
    // Halfway the frequency is 661.5 Hz, 1.5 times the base. The tolerance is wider here because
    // the phase has grown large and its float differences are coarser.
    EXPECT_NEAR(steps[2205] / base_step, 1.5f, 1e-3f);
}

}  // namespace
}  // namespace velorinth::music
