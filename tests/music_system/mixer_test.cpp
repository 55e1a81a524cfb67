// The mixer pulled directly, without a device: summing, channel and rate conversion,
// music players and their controls, and where finished sources are freed.
#include "music/system/mixer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "music/system/converter.hpp"
#include "test_sources.hpp"

namespace velorinth::music {
namespace {

using testing::constant;
using testing::make_source;
using testing::per_channel;
using testing::Probe;
using testing::ramp;
using testing::sine;

// `frames` frames of the mixer's output, pulled in blocks of `block` frames.
std::vector<float> pull(Mixer& mixer, std::size_t frames, std::size_t block = 512) {
    std::vector<float> out(frames * mixer.channels());
    for (std::size_t start = 0; start < frames; start += block) {
        // The last block is cut to what is left, so the span stays inside `out`: 1,200 frames in
        // blocks of 512 are pulled as 512, 512 and 176. A `block` of 0 would leave `start` where
        // it is and loop forever.
        const std::size_t count = std::min(block, frames - start);
        mixer.fill(std::span<float>(out.data() + start * mixer.channels(), count * mixer.channels()));
    }
    return out;
}

// Frames up to and including the last one with any non-zero value.
std::size_t sounding_frames(const std::vector<float>& out, std::size_t channels) {
    // Counts down from one past the last frame, so the unsigned index stops at 0 without wrapping
    // and the result is a length, not an index. Zeros in the middle of the sound are counted in;
    // zeros at its end are not, so a source checked this way must not end on a zero sample.
    for (std::size_t frame = out.size() / channels; frame > 0; --frame) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
            if (out[(frame - 1) * channels + channel] != 0.0f) return frame;
        }
    }
    return 0;
}

// Upward crossings of `level` by channel `channel` within the first `frames` frames.
int crossings(const std::vector<float>& out, std::size_t channels, std::size_t channel, std::size_t frames,
              float level = 0.5f) {
    int count = 0;
    for (std::size_t frame = 1; frame < frames; ++frame) {
        // A value exactly on the level counts as above it, and frame 0 has no neighbour to cross
        // from. A 441 Hz sine starting at 0.5 therefore gives 440 crossings in 44,100 frames, at
        // 100, 200 and so on to 44,000, which is why callers allow a difference of 1.
        if (out[(frame - 1) * channels + channel] < level && out[frame * channels + channel] >= level) ++count;
    }
    return count;
}

TEST(Mixer, IsSilentWithoutInputs) {
    Mixer mixer(2, 48'000);
    // Filled with ones first, so the zeros below prove that `fill` overwrites the buffer even when
    // there is nothing to mix.
    std::vector<float> out(64, 1.0f);
    mixer.fill(out);
    EXPECT_EQ(out, std::vector<float>(64, 0.0f));
    EXPECT_EQ(mixer.active_inputs(), 0u);
}

TEST(Mixer, SumsTwoCuesStartedTogether) {
    Mixer mixer(2, 44'100);
    mixer.add(make_source(constant(0.25f), 1, 44'100, 1000));
    mixer.add(make_source(constant(0.5f), 1, 44'100, 600));
    // Pulls 200 frames more than the longer cue has, so the mixer meets the end of both and can
    // drop them before `active_inputs` is read.
    const std::vector<float> out = pull(mixer, 1200);
    for (std::size_t frame : {0u, 1u, 599u}) {
        EXPECT_FLOAT_EQ(out[frame * 2], 0.75f) << frame;
        EXPECT_FLOAT_EQ(out[frame * 2 + 1], 0.75f) << frame;
    }
    // Frame 599 is the last one with both cues (0.25 + 0.5 = 0.75); from 600 on the longer cue
    // must go on alone at its own level, up to frame 999.
    EXPECT_FLOAT_EQ(out[600 * 2], 0.25f);
    EXPECT_FLOAT_EQ(out[999 * 2 + 1], 0.25f);
    EXPECT_EQ(sounding_frames(out, 2), 1000u);
    EXPECT_EQ(mixer.active_inputs(), 0u);
}

// `expected_frames` is source_frames · mixer_rate / source_rate, for example 4,410 · 48,000 /
// 44,100 = 4,800. `expected_frame` needs one value per mixer channel, as the test indexes it by
// channel.
struct ConversionCase {
    std::uint16_t source_channels;
    std::uint32_t source_rate;
    std::uint16_t mixer_channels;
    std::uint32_t mixer_rate;
    std::size_t source_frames;
    std::size_t expected_frames;
    std::vector<float> expected_frame;  // a steady frame of the output
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, LandsOnTheRightChannelsAtTheRightLength) {
    const ConversionCase& c = GetParam();
    Mixer mixer(c.mixer_channels, c.mixer_rate);
    mixer.add(make_source(per_channel(0.1f), c.source_channels, c.source_rate, c.source_frames));
    // The 2,048 extra frames let the source run out inside the pull and would show an output that
    // goes on too long.
    const std::vector<float> out = pull(mixer, c.expected_frames + 2048);

    EXPECT_NEAR(static_cast<double>(sounding_frames(out, c.mixer_channels)), static_cast<double>(c.expected_frames),
                1.0);
    for (std::size_t channel = 0; channel < c.mixer_channels; ++channel) {
        // The sources give the same values in each frame, so frame 100 stands for the whole steady
        // part. The one-frame source is long over by then, hence its expected 0.0.
        EXPECT_FLOAT_EQ(out[100 * c.mixer_channels + channel], c.expected_frame[channel]) << "channel " << channel;
    }
    EXPECT_EQ(mixer.active_inputs(), 0u);
}

// The source holds 0.1 on its first channel and 0.2 on its second. Mono is copied to each of two
// or four outputs, stereo to mono is the mean, (0.1 + 0.2) / 2 = 0.15, and stereo on six channels
// fills the first two and leaves the rest silent.
INSTANTIATE_TEST_SUITE_P(Mixer, Conversion,
                         ::testing::Values(
                             // The sound cue case: mono 44.1 kHz on a stereo 48 kHz device lands on both sides.
                             ConversionCase{1, 44'100, 2, 48'000, 44'100, 48'000, {0.1f, 0.1f}},
                             ConversionCase{2, 44'100, 2, 44'100, 44'100, 44'100, {0.1f, 0.2f}},
                             ConversionCase{2, 44'100, 2, 48'000, 4'410, 4'800, {0.1f, 0.2f}},
                             ConversionCase{2, 44'100, 1, 44'100, 1'000, 1'000, {0.15f}},
                             ConversionCase{2, 44'100, 6, 44'100, 1'000, 1'000, {0.1f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f}},
                             ConversionCase{1, 44'100, 4, 22'050, 44'100, 22'050, {0.1f, 0.1f, 0.1f, 0.1f}},
                             ConversionCase{1, 48'000, 2, 44'100, 48'000, 44'100, {0.1f, 0.1f}},
                             ConversionCase{1, 44'100, 1, 44'100, 1, 1, {0.0f}}));

TEST(Mixer, KeepsThePitchOfAMonoCueOnAStereo48kDevice) {
    Mixer mixer(2, 48'000);
    mixer.add(make_source(sine(441.0, 44'100), 1, 44'100, 44'100));
    const std::vector<float> out = pull(mixer, 50'000);
    EXPECT_NEAR(crossings(out, 2, 0, 48'000), 441, 1);
    EXPECT_NEAR(crossings(out, 2, 1, 48'000), 441, 1);
    for (std::size_t frame = 0; frame < 48'000; ++frame)
        ASSERT_EQ(out[frame * 2], out[frame * 2 + 1]) << frame;
    // The length check is needed beside the crossings: 44,100 frames played without rate
    // conversion would hold the same 441 periods, but end at 44,100 instead of 48,000.
    EXPECT_NEAR(static_cast<double>(sounding_frames(out, 2)), 48'000.0, 1.0);
}

// Zero channels, too many channels, a rate of zero and a null pointer must all be refused before
// anything is pulled. `TestSource::fill` divides by its channel count, so pulling the first source
// would divide by zero. The three sources share one probe, so its pull count of 0 covers them all,
// and `release_finished` isn't called before the probe is checked.
TEST(Mixer, DropsSourcesItCannotPlay) {
    Mixer mixer(2, 44'100);
    auto probe = std::make_shared<Probe>();
    mixer.add(make_source(constant(0.5f), 0, 44'100, 100, probe));
    mixer.add(make_source(constant(0.5f), MAX_SOURCE_CHANNELS + 1, 44'100, 100, probe));
    mixer.add(make_source(constant(0.5f), 1, 0, 100, probe));
    mixer.add(nullptr);
    const std::vector<float> out = pull(mixer, 64);
    EXPECT_EQ(sounding_frames(out, 2), 0u);
    EXPECT_EQ(probe->frames_pulled.load(), 0u);
    EXPECT_TRUE(probe->destroyed.load());
}

TEST(Mixer, FreesFinishedSourcesOnTheGameThreadOnly) {
    Mixer mixer(2, 44'100);
    auto one_shot = std::make_shared<Probe>();
    auto queued = std::make_shared<Probe>();
    mixer.add(make_source(constant(0.5f), 1, 44'100, 100, one_shot));
    MusicPlayer player = mixer.add_player();
    player.append(make_source(constant(0.5f), 2, 44'100, 100, queued));

    // Another thread stands in for the audio thread.
    std::thread audio([&] { pull(mixer, 1024); });
    // Joining first makes sure the 1,024 frames are done. Both sources hold 100 frames and so have
    // ended by now, yet they must still be alive: freeing memory is kept off the thread that
    // pulls.
    audio.join();
    EXPECT_TRUE(one_shot->ended.load());
    EXPECT_TRUE(queued->ended.load());
    EXPECT_FALSE(one_shot->destroyed.load());
    EXPECT_FALSE(queued->destroyed.load());

    // This call frees both kinds of input, the one-shot and the source from a player's queue, on
    // the calling thread. The probes compare that thread with the one that created the sources.
    mixer.release_finished();
    EXPECT_TRUE(one_shot->destroyed.load());
    EXPECT_TRUE(queued->destroyed.load());
    EXPECT_FALSE(one_shot->destroyed_elsewhere.load());
    EXPECT_FALSE(queued->destroyed_elsewhere.load());
}

TEST(MusicPlayer, PlaysItsQueueInOrderWithoutAGap) {
    Mixer mixer(2, 44'100);
    MusicPlayer player = mixer.add_player();
    player.append(make_source(constant(0.25f), 2, 44'100, 1000));
    player.append(make_source(constant(0.5f), 1, 44'100, 1000));
    EXPECT_EQ(player.queued(), 2u);
    // Blocks of 300 put the change of source at frame 1,000 inside the fourth block (900 to
    // 1,199), so the player has to fill the rest of a block from the next source. That source is
    // mono and the first stereo, so the conversion has to change with it.
    const std::vector<float> out = pull(mixer, 3000, 300);
    EXPECT_FLOAT_EQ(out[999 * 2], 0.25f);
    EXPECT_FLOAT_EQ(out[1000 * 2], 0.5f);
    EXPECT_FLOAT_EQ(out[1999 * 2 + 1], 0.5f);
    EXPECT_EQ(sounding_frames(out, 2), 2000u);
    EXPECT_TRUE(player.empty());
    // An empty player stays attached until stopped.
    EXPECT_EQ(mixer.active_inputs(), 1u);
}

// Frames a fade of PLAYER_FADE_SECONDS takes at `rate`, the frame that reaches silence included.
std::size_t fade_frames(std::uint32_t rate) {
    // Rounded up, since a fade that ends partway through a frame still takes up that frame.
    return static_cast<std::size_t>(std::ceil(PLAYER_FADE_SECONDS * rate));
}

// The largest difference between two neighbouring values of one channel.
float largest_step(const std::vector<float>& out, std::size_t channels) {
    float largest = 0.0f;
    // Samples are interleaved, so the same channel's previous value lies `channels` back: with two
    // channels, index 5 is compared with index 3. The first frame has nothing before it and is
    // skipped.
    for (std::size_t index = channels; index < out.size(); ++index)
        largest = std::max(largest, std::fabs(out[index] - out[index - channels]));
    return largest;
}

// The ramp's value is its own frame number, so each output value is source position times fade
// gain, and both can be checked at once. `is_paused` changes at the call, while the fade itself
// takes place in the pulls that follow.
TEST(MusicPlayer, PauseFadesOutHoldsThePositionAndResumeFadesBackIn) {
    Mixer mixer(1, 44'100);
    auto probe = std::make_shared<Probe>();
    MusicPlayer player = mixer.add_player();
    player.append(make_source(ramp(1.0f), 1, 44'100, std::nullopt, probe));
    std::vector<float> out = pull(mixer, 100);
    EXPECT_FLOAT_EQ(out[99], 99.0f);

    player.pause();
    EXPECT_TRUE(player.is_paused());
    const std::size_t fade = fade_frames(44'100);
    out = pull(mixer, fade + 100);
    // Down from where it was in a straight line, never a drop to nothing.
    EXPECT_GT(out[0], 99.0f * 0.99f);
    // The source keeps advancing while it fades: halfway through, it stands at frame 100 + fade /
    // 2 with a gain near one half, which the bounds of 0.4 and 0.6 enclose.
    EXPECT_LT(out[fade / 2], 0.6f * static_cast<float>(100 + fade / 2));
    EXPECT_GT(out[fade / 2], 0.4f * static_cast<float>(100 + fade / 2));
    EXPECT_LE(sounding_frames(out, 1), fade);
    // Then it holds: nothing more is pulled.
    const std::size_t pulled = probe->frames_pulled.load();
    out = pull(mixer, 100);
    EXPECT_EQ(sounding_frames(out, 1), 0u);
    EXPECT_EQ(probe->frames_pulled.load(), pulled);

    // Back in from where the fade left it, rising as it fell.
    player.resume();
    EXPECT_FALSE(player.is_paused());
    out = pull(mixer, fade + 10);
    // 100 frames were pulled before the pause and `fade` more during the fade-out, so playback has
    // to go on from their sum.
    const float resumed_at = static_cast<float>(100 + fade);
    EXPECT_LT(out[0], 0.01f * resumed_at);
    EXPECT_NEAR(out[fade / 2], 0.5f * (resumed_at + static_cast<float>(fade / 2)), 0.02f * resumed_at);
    // Past the fade-in the gain is exactly 1 and the ramp gives the bare source position, so a
    // frame skipped or repeated across the pause would show here.
    EXPECT_FLOAT_EQ(out[fade + 5], resumed_at + static_cast<float>(fade + 5));
}

TEST(MusicPlayer, StopFadesOutThenDropsThePlayerAndItsQueue) {
    Mixer mixer(2, 44'100);
    auto playing = std::make_shared<Probe>();
    auto waiting = std::make_shared<Probe>();
    MusicPlayer player = mixer.add_player();
    player.append(make_source(constant(0.5f), 2, 44'100, std::nullopt, playing));
    player.append(make_source(constant(0.5f), 2, 44'100, std::nullopt, waiting));
    pull(mixer, 64);
    EXPECT_EQ(mixer.active_inputs(), 1u);

    player.stop();
    EXPECT_TRUE(player.is_stopped());
    const std::size_t fade = fade_frames(44'100);
    std::vector<float> out = pull(mixer, fade + 64);
    // A straight fade from 0.5 moves by about 0.5 / fade per frame; dividing by fade - 1 leaves a
    // little room for rounding. A cut would show up as a step of 0.5.
    EXPECT_LE(largest_step(out, 2), 0.5f / static_cast<float>(fade - 1)) << "a fade, not a cut";
    EXPECT_LE(sounding_frames(out, 2), fade);
    out = pull(mixer, 64);
    EXPECT_EQ(sounding_frames(out, 2), 0u);
    EXPECT_EQ(mixer.active_inputs(), 0u);
    EXPECT_TRUE(player.empty());

    auto late = std::make_shared<Probe>();
    // Stopping is final. A source appended afterwards is destroyed within the call, with no wait
    // for `release_finished`, and `resume` does not bring the player back.
    player.append(make_source(constant(0.5f), 2, 44'100, std::nullopt, late));
    EXPECT_TRUE(late->destroyed.load());
    player.resume();
    EXPECT_TRUE(player.is_stopped());

    mixer.release_finished();
    EXPECT_TRUE(playing->destroyed.load());
    EXPECT_TRUE(waiting->destroyed.load());
    // The playing source is endless, so the fade ends on it and the queue never moves on to the
    // waiting one, which is freed without a single pull.
    EXPECT_EQ(waiting->frames_pulled.load(), 0u);
}

TEST(MusicPlayer, DroppingTheHandleStopsIt) {
    Mixer mixer(2, 44'100);
    {
        MusicPlayer player = mixer.add_player();
        player.append(make_source(constant(0.5f), 2, 44'100, std::nullopt));
        pull(mixer, 64);
        EXPECT_EQ(mixer.active_inputs(), 1u);
    }
    // Leaving the scope destroyed the handle, which acts as a stop. The player stays in the mixer
    // for its fade, so the pull has to cover that before the count can be 0.
    pull(mixer, fade_frames(44'100) + 64);
    EXPECT_EQ(mixer.active_inputs(), 0u);
}

TEST(MusicPlayer, APlayerThatEndsWhileItFadesOutLeavesAtOnce) {
    Mixer mixer(2, 48'000);
    MusicPlayer player = mixer.add_player();
    player.append(make_source(constant(0.5f), 2, 44'100, 100));
    pull(mixer, 64);
    player.stop();
    // 100 frames at 44.1 kHz last about 109 at 48 kHz, so after the 64 already pulled some 45
    // remain. The player must leave within this block once its queue runs dry.
    pull(mixer, 512);
    EXPECT_EQ(mixer.active_inputs(), 0u);
}

// Speed changes the length but not the number of periods: at 2.0 the 441 periods fit into 44,100 /
// 2 = 22,050 frames and sound at 882 Hz, at 0.5 they spread over 88,200 and sound at 220.5 Hz.
struct SpeedCase {
    float speed;
    std::size_t expected_frames;  // of a 44,100-frame source at the mixer's own rate
    int expected_crossings;       // of its 441 Hz sine
};

class Speed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(Speed, ChangesTempoAndPitchTogether) {
    const SpeedCase& c = GetParam();
    Mixer mixer(2, 44'100);
    MusicPlayer player = mixer.add_player();
    // Set before anything is queued, so the speed has to belong to the player and apply to sources
    // appended later.
    player.set_speed(c.speed);
    player.append(make_source(sine(441.0, 44'100), 1, 44'100, 44'100));
    const std::vector<float> out = pull(mixer, 100'000);
    EXPECT_NEAR(static_cast<double>(sounding_frames(out, 2)), static_cast<double>(c.expected_frames), 1.0);
    EXPECT_NEAR(crossings(out, 2, 0, c.expected_frames), c.expected_crossings, 1);
}

INSTANTIATE_TEST_SUITE_P(MusicPlayer, Speed,
                         ::testing::Values(SpeedCase{1.0f, 44'100, 441}, SpeedCase{2.0f, 22'050, 441},
                                           SpeedCase{0.5f, 88'200, 441}));

TEST(MusicPlayer, SpeedWithoutAPositiveValueHoldsItSilent) {
    for (float speed : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Mixer mixer(2, 44'100);
        auto probe = std::make_shared<Probe>();
        MusicPlayer player = mixer.add_player();
        player.set_speed(speed);
        // Negative and NaN speeds are stored as 0. NaN is unequal to itself, so it would fail this
        // comparison if it were kept.
        EXPECT_EQ(player.speed(), 0.0f);
        player.append(make_source(constant(0.5f), 2, 44'100, std::nullopt, probe));
        EXPECT_EQ(sounding_frames(pull(mixer, 64), 2), 0u) << speed;
        EXPECT_EQ(probe->frames_pulled.load(), 0u) << speed;
    }
}

TEST(MusicPlayer, SpeedIsBounded) {
    Mixer mixer(1, 44'100);
    MusicPlayer player = mixer.add_player();
    player.set_speed(std::numeric_limits<float>::infinity());
    EXPECT_EQ(player.speed(), MAX_PLAYBACK_SPEED);
    player.append(make_source(ramp(1.0f), 1, 44'100, std::nullopt));
    const std::vector<float> out = pull(mixer, 3);
    // Output frame n reads the source at n times the speed, so frame 2 of the ramp shows twice the
    // limit.
    EXPECT_FLOAT_EQ(out[2], 2.0f * MAX_PLAYBACK_SPEED);
}

TEST(MusicPlayer, SeekIsForwardedToThePlayingSource) {
    Mixer mixer(1, 44'100);
    auto probe = std::make_shared<Probe>();
    MusicPlayer player = mixer.add_player();
    player.append(make_source(ramp(1.0f), 1, 44'100, std::nullopt, probe, /*seekable=*/true));
    pull(mixer, 1000);

    // The seek reaches the source with the next pull: 0.5 s at 44,100 Hz is frame 22,050, and the
    // ramp shows it as the first value of that pull.
    player.seek(0.5);
    std::vector<float> out = pull(mixer, 2);
    EXPECT_EQ(probe->seeks.load(), 1);
    EXPECT_DOUBLE_EQ(probe->last_seek.load(), 0.5);
    EXPECT_FLOAT_EQ(out[0], 22'050.0f);
    EXPECT_FLOAT_EQ(out[1], 22'051.0f);

    // One request is applied once; a negative time seeks to the start.
    pull(mixer, 10);
    EXPECT_EQ(probe->seeks.load(), 1);
    // The time is raised to 0 before it reaches the source, which turns seconds into an unsigned
    // frame number and could not represent a negative one.
    player.seek(-3.0);
    out = pull(mixer, 1);
    EXPECT_DOUBLE_EQ(probe->last_seek.load(), 0.0);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
}

TEST(MusicPlayer, SeekOnASourceThatCannotSeekKeepsPlaying) {
    Mixer mixer(1, 44'100);
    MusicPlayer player = mixer.add_player();
    player.append(make_source(ramp(1.0f), 1, 44'100, std::nullopt));
    pull(mixer, 10);
    player.seek(0.5);
    // The source refuses the seek, so playback goes on at frame 10, right after the ten frames
    // already pulled.
    EXPECT_FLOAT_EQ(pull(mixer, 1)[0], 10.0f);
}

// A handle that came from no mixer accepts each call without effect. It reports itself stopped and
// empty, and not paused even after `pause`.
TEST(MusicPlayer, DefaultHandleDoesNothing) {
    MusicPlayer player;
    player.append(make_source(constant(0.5f), 1, 44'100, 10));
    player.pause();
    player.set_speed(2.0f);
    player.seek(1.0);
    EXPECT_FALSE(player.is_paused());
    EXPECT_TRUE(player.is_stopped());
    EXPECT_TRUE(player.empty());
}

TEST(SampleSource, FinishesAShortLastFrameWithSilence) {
    struct Five {
        int left = 5;
        // Hands out single samples, not frames. `left` goes on falling below zero, so calls after
        // the end keep returning nothing.
        std::optional<float> next() { return left-- > 0 ? std::optional<float>(1.0f) : std::nullopt; }
    };
    SampleSource<Five> source(Five{}, 2, 44'100);
    std::vector<float> out(8, -1.0f);
    // Five samples in stereo make two full frames and a half one, which is completed with 0 and
    // counted, giving 3. The fourth frame of the buffer is not written and keeps its -1.
    EXPECT_EQ(source.fill(out), 3u);
    EXPECT_EQ(out, (std::vector<float>{1, 1, 1, 1, 1, 0, -1, -1}));
    EXPECT_EQ(source.fill(out), 0u);
}

}  // namespace
}  // namespace velorinth::music
