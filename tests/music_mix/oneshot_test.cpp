// One-shot voices and buffers outside songs: cues, sampler one-shots, wave oscillators.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>

#include "music/mix/oneshot.hpp"
#include "test_bank.hpp"

namespace velorinth::music {
namespace {

using testing::sine_sound;
using testing::TestBank;

// Builds single sounds straight from a bank, with no layer or tempo around them, and checks
// length, pitch and level against numbers worked out by hand at 44,100 frames a second. Voices are
// judged by their envelopes and frame counts, sampler and oscillator output by the floats in the
// returned buffer. Each test fills its own TestBank, so no state passes between them. Failures
// come back as error values whose text is compared whole.
TEST(OneShot, SeedsDecideTheVariation) {
    TestBank bank;
    Sound cue = sine_sound();
    cue.detune = 1.0f;
    cue.vol_jitter = 0.3f;
    bank.sounds["cue"] = cue;
    // Pitch 12 is an octave above 440 Hz. The last argument is the seed: 7 twice must give the
    // same detune, 8 another one.
    auto a = sound_oneshot(bank, "cue", 12.0f, 0.1f, 7);
    auto b = sound_oneshot(bank, "cue", 12.0f, 0.1f, 7);
    auto c = sound_oneshot(bank, "cue", 12.0f, 0.1f, 8);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->frequency_envelope, b->frequency_envelope);
    EXPECT_NE(a->frequency_envelope, c->frequency_envelope);
    EXPECT_NEAR(a->frequency_envelope[0].y, 880.0f, 880.0f * 0.06f);  // within a semitone of 880 Hz
    EXPECT_EQ(a->duration, 4410u);
    // No seed is passed here, yet two calls with equal arguments must still differ.
    auto varied1 = sound_oneshot_varied(bank, "cue", 0.0f, 0.1f);
    auto varied2 = sound_oneshot_varied(bank, "cue", 0.0f, 0.1f);
    EXPECT_NE(varied1->frequency_envelope, varied2->frequency_envelope);
}

TEST(OneShot, SampleOnlySoundsAreNoVoices) {
    TestBank bank;
    bank.sounds["kit"].samples = {SampleZone::full_range("kick.wav")};
    auto voice = sound_oneshot(bank, "kit", 0.0f, 0.1f, 1);
    ASSERT_FALSE(voice);
    EXPECT_EQ(voice.error().message(), "unknown sound 'kit'");
    EXPECT_EQ(sound_oneshot(bank, "nothing", 0.0f, 0.1f, 1).error().message(), "unknown sound 'nothing'");
    EXPECT_TRUE(sound_oneshot(bank, "saw", 0.0f, 0.1f, 1));  // the fallback instrument
}

TEST(OneShot, SampleOneShotPlaysItsZoneAtPitch) {
    const auto folder = std::filesystem::temp_directory_path() / "velorinth-oneshot-test";
    std::filesystem::create_directories(folder);
    SF_INFO info{};
    info.samplerate = 44'100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open((folder / "ramp.wav").c_str(), SFM_WRITE, &info);
    std::vector<float> ramp(1000);
    // Each value names its own frame, so a value read back tells which source frame was played.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 1000.0f;
    sf_writef_float(file, ramp.data(), 1000);
    sf_close(file);
    TestBank bank;
    bank.folder = folder.string();
    bank.sounds["ramp"].samples = {SampleZone::full_range("ramp.wav")};
    auto same = sample_oneshot(bank, "ramp", 0.0f, 0.0f, 1);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->size(), 1000u);
    auto octave = sample_oneshot(bank, "ramp", 12.0f, 0.0f, 1);
    EXPECT_EQ(octave->size(), 500u);  // twice as fast
    // At double speed output frame 100 reads source frame 200, which holds 0.2.
    EXPECT_NEAR((*octave)[100], 0.2f, 1e-4f);
    // A length of 0 played the whole file above; 0.01 s stops it after 441 of its 1000 frames.
    auto cut = sample_oneshot(bank, "ramp", 0.0f, 0.01f, 1);
    EXPECT_EQ(cut->size(), 441u);
    std::filesystem::remove_all(folder);
}

TEST(OneShot, WaveOscillatorFadesAtBothEnds) {
    TestBank bank;
    auto buffer = wave_oscillator(bank, "hard_square", 441.0f, 0.1f);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->size(), 4410u);
    EXPECT_EQ((*buffer)[0], 0.0f);
    // Frame 2205 is the middle of the buffer, far from both fades, so the square stands at full
    // level there.
    EXPECT_NEAR(std::fabs((*buffer)[2205]), 1.0f, 1e-5f);
    EXPECT_LT(std::fabs(buffer->back()), 0.01f);
    EXPECT_EQ(wave_oscillator(bank, "zigzag", 441.0f, 0.1f).error().message(), "unknown wave 'zigzag'");
}

}  // namespace
}  // namespace velorinth::music
