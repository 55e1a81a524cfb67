// Layer effects over interleaved stereo buffers, and the soft clipper.
#include "music/synth/effects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "music/song/waveform.hpp"

namespace velorinth::music {
namespace {

using Buffer = std::vector<float>;

// An impulse of 1 on the left channel at frame 0, `frames` long.
Buffer left_impulse(std::size_t frames) {
    // Samples are interleaved, with the left one of frame f at 2 * f and the right one at 2 * f +
    // 1. At least one frame is needed, because the next statement writes index 0.
    Buffer buffer(2 * frames, 0.0f);
    buffer[0] = 1.0f;
    return buffer;
}

// A deterministic stereo test signal with different content per channel.
Buffer test_signal(std::size_t frames) {
    Buffer buffer(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        // The left channel peaks at no more than 0.8 + 0.1 = 0.9 and the right at 0.5. The
        // compressor test with threshold 1 relies on that bound.
        buffer[2 * f] = 0.8f * std::sin(static_cast<float>(f) * 0.031f) + 0.1f * std::sin(static_cast<float>(f) * 1.7f);
        buffer[2 * f + 1] = 0.5f * std::sin(static_cast<float>(f) * 0.013f + 1.0f);
    }
    return buffer;
}

TEST(Echo, ZeroDelayStillDelaysOneFrame) {
    Buffer buffer = left_impulse(4);
    // The delay is held to at least one frame. With mix 1 the dry impulse vanishes, and with
    // feedback 0 it comes back once, moving from index 0 to index 2.
    apply_effect(buffer, EchoSettings{0.0f, 0.0f, 1.0f});
    EXPECT_EQ(buffer, (Buffer{0, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(Echo, RepeatsWithFeedback) {
    Buffer buffer = left_impulse(1000);
    // Dry and wet are weighted by 1 - mix and mix. Frame 0 gives 1 * 0.5, the first repeat 1 *
    // 0.5, and the second has been through the feedback once, so 0.5 * 0.5 = 0.25.
    apply_effect(buffer, EchoSettings{0.01f, 0.5f, 0.5f});  // 441 frames
    EXPECT_EQ(buffer[0], 0.5f);
    EXPECT_EQ(buffer[2 * 441], 0.5f);
    EXPECT_EQ(buffer[2 * 882], 0.25f);
    // The left impulse must not leak into the right channel, and the frame just before the repeat
    // must still be silent.
    EXPECT_EQ(buffer[2 * 441 + 1], 0.0f);
    EXPECT_EQ(buffer[2 * 440], 0.0f);
}

TEST(Echo, FeedbackAndMixAreLimited) {
    Buffer buffer = left_impulse(10);
    apply_effect(buffer, EchoSettings{0.0f, 5.0f, 2.0f});  // feedback 0.95, mix 1
    EXPECT_EQ(buffer[0], 0.0f);
    EXPECT_EQ(buffer[2], 1.0f);
    // With both limits applied, the repeats fall on successive frames as 1, 0.95 and 0.9025. An
    // unlimited feedback of 5 would grow instead.
    EXPECT_FLOAT_EQ(buffer[4], 0.95f);
    EXPECT_FLOAT_EQ(buffer[6], 0.95f * 0.95f);
}

TEST(Echo, AbsurdDelayOnlyGivesTheDrySignal) {
    Buffer buffer = test_signal(100);
    Buffer expected = buffer;
    for (float& v : expected)
        v *= 0.5f;
    // The delay comes to about 4.4e16 frames, far past the 100 in the buffer, so no repeat arrives
    // and what remains is the input times 1 - mix.
    apply_effect(buffer, EchoSettings{1e12f, 0.5f, 0.5f});
    EXPECT_EQ(buffer, expected);
}

TEST(DelaySync, BecomesAnEchoOfTheTempoTime) {
    // Only the delay is derived: 2.0 together with the argument 1.0 gives 1.0. Feedback and mix
    // are carried over exactly.
    const EchoSettings echo = delay_sync_echo(DelaySyncSettings{2.0f, 0.3f, 0.4f}, 1.0f);
    EXPECT_EQ(echo.delay, 1.0f);
    EXPECT_EQ(echo.feedback, 0.3f);
    EXPECT_EQ(echo.mix, 0.4f);
}

TEST(Bitcrusher, ZeroBitsQuantisesToHalves) {
    Buffer buffer{0.2f, 0.25f, 0.3f, -0.25f, 0.74f, 0.76f, -0.8f, 1.0f};
    // The step is 0.5 and ties round away from zero: 0.25 is half a step and becomes 0.5, -0.25
    // becomes -0.5. Further out, 0.74 is 1.48 steps and falls to 0.5, while 0.76 is 1.52 steps and
    // rises to 1.
    apply_effect(buffer, BitcrusherSettings{0});
    EXPECT_EQ(buffer, (Buffer{0.0f, 0.5f, 0.5f, -0.5f, 0.5f, 1.0f, -1.0f, 1.0f}));
}

TEST(Bitcrusher, BitDepthsAndTheUpperLimit) {
    Buffer three{0.3f, -0.3f};
    apply_effect(three, BitcrusherSettings{3});
    EXPECT_EQ(three, (Buffer{0.25f, -0.25f}));
    // The second value is 1.25 steps of 1/65536, so 16 bits round it to one step. A finer grid
    // would keep more of it, which shows that 200 bits are cut to 16.
    Buffer many{0.1f, 1.0f / 65536.0f + 1.0f / 262144.0f};
    Buffer sixteen = many;
    apply_effect(many, BitcrusherSettings{200});
    apply_effect(sixteen, BitcrusherSettings{16});
    EXPECT_EQ(many, sixteen);
    EXPECT_EQ(many[1], 1.0f / 65536.0f);
}

TEST(Compressor, BelowThresholdIsIdentity) {
    Buffer buffer = test_signal(2000);
    const Buffer original = buffer;
    // The signal never exceeds 0.9, so the gain must stay exactly 1. The comparison is exact and
    // leaves no room for rounding.
    apply_effect(buffer, CompressorSettings{1.0f, 4.0f, 0.01f, 0.1f});
    EXPECT_EQ(buffer, original);
}

TEST(Compressor, SettlesOnTheRatioAboveThreshold) {
    Buffer buffer(2 * 44100, 1.0f);
    apply_effect(buffer, CompressorSettings{0.5f, 2.0f, 0.001f, 0.1f});
    EXPECT_LT(buffer[0], 1.0f);
    // Above the threshold the excess is divided by the ratio: 0.5 + (1 - 0.5) / 2 = 0.75. One
    // second of input is a thousand times the 0.001 s attack, ample time to settle.
    EXPECT_NEAR(buffer.back(), 0.75f, 1e-4f);
    // A slower attack follows more slowly.
    Buffer slow(2 * 100, 1.0f);
    Buffer fast = slow;
    apply_effect(slow, CompressorSettings{0.5f, 2.0f, 0.1f, 0.1f});
    apply_effect(fast, CompressorSettings{0.5f, 2.0f, 0.001f, 0.1f});
    // The 100 frames last about 2.3 ms, more than two of the fast attack times but a small part of
    // the slow one, so the slow buffer is still louder at its end.
    EXPECT_GT(slow.back(), fast.back());
}

// A ratio below 1 (0 used to divide by zero, a negative one to push the level up
// without end) leaves the signal alone, as ratio 1 does.
TEST(Compressor, RatioBelowOneCompressesNothing) {
    const Buffer loud = test_signal(2000);
    // NaN compares false with every number, so a plain "ratio < 1" test would let it through to
    // the gain computation.
    for (float ratio : {1.0f, 0.5f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Buffer buffer = loud;
        // The signal is raised far above the threshold of 0.1, so it can't pass unchanged merely
        // by being quiet. The reference copy is taken after this scaling.
        for (float& value : buffer)
            value *= 4.0f;
        const Buffer original = buffer;
        apply_effect(buffer, CompressorSettings{0.1f, ratio, 0.001f, 0.1f});
        EXPECT_EQ(buffer, original) << ratio;
    }
}

TEST(Equalizer, FlatSettingsAreIdentity) {
    Buffer buffer = test_signal(500);
    const Buffer original = buffer;
    // Gains of 0 dB are factors of exactly 1, so nothing of either band is added and the samples
    // keep their exact values.
    apply_effect(buffer, EqSettings{0.0f, 0.0f, 200.0f, 4000.0f});
    EXPECT_EQ(buffer, original);
}

TEST(Equalizer, LowShelfGainAppliesToSteadyLevels) {
    Buffer buffer(2 * 20000, 0.5f);
    apply_effect(buffer, EqSettings{6.0f, 0.0f, 100.0f, 300.0f});
    // 6 dB is a factor of 10^0.3, about 1.995. The shelf adds (factor - 1) times a one-pole low
    // band that starts at zero, so the first sample is only about 0.514. The pole lies at 200 Hz
    // for the settings 100 and 300.
    EXPECT_EQ(buffer[0], 0.5f + (std::pow(10.0f, 0.3f) - 1.0f) * (1.0f - std::exp(-TWO_PI * 200.0f / 44100.0f)) * 0.5f);
    // By the end the low band has caught up with the constant input, so the full factor applies:
    // about 0.998.
    EXPECT_NEAR(buffer.back(), 0.5f * std::pow(10.0f, 0.3f), 1e-5f);
}

TEST(Filters, LowpassPassesLevelsHighpassRemovesThem) {
    Buffer low(2 * 20000, 0.5f);
    Buffer high = low;
    apply_effect(low, LowpassSettings{500.0f});
    apply_effect(high, HighpassSettings{500.0f});
    EXPECT_NEAR(low.back(), 0.5f, 1e-6f);
    EXPECT_NEAR(high.back(), 0.0f, 1e-6f);
    // k is the share of its state a one-pole filter keeps per frame, about 0.931 here. From a zero
    // state the lowpass starts at 0.034 and the highpass at 0.466, which together make up the
    // input of 0.5.
    const float k = std::exp(-TWO_PI * 500.0f / 44100.0f);
    EXPECT_EQ(low[0], (1.0f - k) * 0.5f);
    EXPECT_EQ(high[0], k * 0.5f);
    // Index 1 is the right sample of the same frame. It equals the left one because each channel
    // has its own state, also starting at zero.
    EXPECT_EQ(high[1], k * 0.5f);
}

TEST(Filters, NegativeCutoffCountsAsZero) {
    Buffer low = test_signal(10);
    Buffer high = low;
    const Buffer original = low;
    // At cutoff 0, k is 1 and the lowpass state never leaves zero. A negative cutoff taken
    // literally would make k greater than 1, and the state would grow.
    apply_effect(low, LowpassSettings{-100.0f});
    apply_effect(high, HighpassSettings{-100.0f});
    for (float v : low)
        EXPECT_EQ(v, 0.0f);
    // k = 1: the highpass integrates the differences back into the input.
    for (std::size_t i = 0; i < high.size(); ++i)
        EXPECT_NEAR(high[i], original[i], 1e-6f) << i;
}

TEST(Filters, ParamCutoffRunsFromMinToMax) {
    const ParamCutoff cutoff{200.0f, 1000.0f};
    EXPECT_EQ(cutoff.at(0.0f), 200.0f);
    EXPECT_EQ(cutoff.at(0.5f), 600.0f);
    EXPECT_EQ(cutoff.at(1.0f), 1000.0f);
}

TEST(Tremolo, GainPerFrameOnBothChannels) {
    Buffer buffer(2 * 5, 1.0f);
    // The rate is a quarter of the sample rate, so each frame moves a quarter period. At depth 1
    // the gain is 0.5 + 0.5 * sin, giving 0.5, 1, 0.5, 0 on frames 0 to 3.
    apply_effect(buffer, TremoloSettings{44100.0f / 4.0f, 1.0f});
    EXPECT_EQ(buffer[0], 0.5f);
    EXPECT_EQ(buffer[1], 0.5f);
    EXPECT_NEAR(buffer[2], 1.0f, 1e-6f);
    EXPECT_NEAR(buffer[4], 0.5f, 1e-6f);
    EXPECT_NEAR(buffer[6], 0.0f, 1e-6f);
    Buffer untouched(2 * 5, 0.3f);
    apply_effect(untouched, TremoloSettings{3.0f, 0.0f});
    for (float v : untouched)
        EXPECT_EQ(v, 0.3f);
}

TEST(Reverb, DeterministicAndChunkIndependent) {
    const ReverbSettings settings{0.8f, 0.9f, 0.5f, 0.02f};
    Buffer once = test_signal(10000);
    Buffer again = once;
    Buffer chunked = once;
    apply_effect(once, settings);
    apply_effect(again, settings);
    EXPECT_EQ(once, again);
    Reverb reverb(settings);
    // The step is 777 whole frames, so a piece never splits a stereo pair. 10000 frames make
    // twelve full pieces and one of 676, and the delay lines must carry over between calls for the
    // results to match.
    for (std::size_t at = 0; at < chunked.size(); at += 2 * 777) {
        reverb.process(std::span<float>(chunked).subspan(at, std::min<std::size_t>(2 * 777, chunked.size() - at)));
    }
    EXPECT_EQ(chunked, once);
}

TEST(Reverb, PredelayIsHalfItsFramesAndTheLinesFollow) {
    // Room 0: lines of 155, 157, 159 and 161 frames. Predelay 21 values rounds down to 20: 10 frames.
    Buffer buffer = left_impulse(400);
    apply_effect(buffer, ReverbSettings{0.0f, 0.0f, 1.0f, 21.5f / 44100.0f});
    // The earliest echo is the predelay plus the shortest line: 10 + 155 = 165 frames.
    for (std::size_t f = 0; f < 165; ++f)
        ASSERT_EQ(buffer[2 * f], 0.0f) << f;
    // Each of the four lines contributes a quarter of the impulse, at 10 frames past its own
    // length: 165, 167, 169 and 171.
    EXPECT_EQ(buffer[2 * 165], 0.25f);
    EXPECT_EQ(buffer[2 * 167], 0.25f);
    EXPECT_EQ(buffer[2 * 169], 0.25f);
    EXPECT_EQ(buffer[2 * 171], 0.25f);
    for (std::size_t f = 0; f < 400; ++f)
        ASSERT_EQ(buffer[2 * f + 1], 0.0f) << f;
}

TEST(Reverb, DryMixIsIdentityAndDefaultsAreThePresetDefaults) {
    Buffer buffer = test_signal(3000);
    const Buffer original = buffer;
    apply_effect(buffer, ReverbSettings{0.7f, 0.7f, 0.0f, 0.05f});
    EXPECT_EQ(buffer, original);
    const ReverbSettings defaults;
    EXPECT_EQ(defaults.room_size, 0.5f);
    EXPECT_EQ(defaults.decay, 0.7f);
    EXPECT_EQ(defaults.mix, 0.4f);
    EXPECT_EQ(defaults.predelay, 0.01f);
}

TEST(Effects, ChunkedProcessingMatchesWholeBuffers) {
    const Buffer signal = test_signal(3000);
    // A factory is passed rather than a processor because processing changes the state. Both runs
    // need a fresh one, or the second would start with the tail of the first.
    const auto check = [&](auto processor_factory, const char* what) {
        Buffer whole = signal;
        processor_factory().process(whole);
        Buffer pieces = signal;
        auto processor = processor_factory();
        // 3000 frames split into nine pieces of 333 and a last one of 3, so a very short piece is
        // covered too.
        for (std::size_t at = 0; at < pieces.size(); at += 2 * 333) {
            processor.process(std::span<float>(pieces).subspan(at, std::min<std::size_t>(2 * 333, pieces.size() - at)));
        }
        EXPECT_EQ(pieces, whole) << what;
    };
    check([] { return Echo(EchoSettings{0.005f, 0.6f, 0.5f}); }, "echo");
    check([] { return Compressor(CompressorSettings{0.3f, 3.0f, 0.002f, 0.05f}); }, "compressor");
    check([] { return Tremolo(TremoloSettings{4.0f, 0.7f}); }, "tremolo");
    check([] { return HighpassFilter(HighpassSettings{300.0f}); }, "highpass");
    check([] { return Equalizer(EqSettings{-3.0f, 4.0f, 200.0f, 3000.0f}); }, "eq");
}

TEST(SoftClip, Values) {
    EXPECT_EQ(soft_clip(0.0f), 0.0f);
    EXPECT_EQ(soft_clip(0.5f), 0.5f);
    EXPECT_EQ(soft_clip(0.8f), 0.8f);
    EXPECT_EQ(soft_clip(-0.8f), -0.8f);
    // Up to 0.8 the curve is the identity. Beyond it the values fit 0.8 + 0.2 * tanh((x - 0.8) /
    // 0.2), which at 1 is 0.8 + 0.2 * 0.76159 = 0.95232.
    EXPECT_NEAR(soft_clip(1.0f), 0.95232f, 1e-5f);
    EXPECT_NEAR(soft_clip(-1.0f), -0.95232f, 1e-5f);
    EXPECT_EQ(soft_clip(std::numeric_limits<float>::infinity()), 1.0f);
    // Nothing that is not a number reaches the speakers.
    EXPECT_EQ(soft_clip(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(soft_clip(-std::numeric_limits<float>::infinity()), -1.0f);
    float previous = 0.8f;
    for (float x = 0.81f; x < 100.0f; x *= 1.05f) {
        const float y = soft_clip(x);
        ASSERT_LE(y, 1.0f) << x;
        // The curve may stay level but not fall: for large inputs the float result reaches 1 and
        // remains there, so a strict comparison would fail.
        ASSERT_GE(y, previous) << x;
        ASSERT_EQ(soft_clip(-x), -y);
        previous = y;
    }
}

}  // namespace
}  // namespace velorinth::music
