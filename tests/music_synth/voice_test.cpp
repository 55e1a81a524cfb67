// One-shot and sustained voices: envelopes, oscillators, modulation and controls.
#include "music/synth/voice.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "music/synth/instrument.hpp"
#include "music/synth/lanes.hpp"
#include "reference_voice.hpp"

namespace velorinth::music {
namespace {

// One harmonic reading a table of ones: at frequency 0 the voice's output is
// exactly 0.5 times its gain stages, which makes envelopes easy to read.
Sound flat_sound() {
    // The name "flat" stands for no built-in table, so the sound depends on flat_voice to supply
    // one. The 0.0f duty keeps the harmonic from being played as a pulse.
    Sound sound;
    sound.harmonics = {Harmonic{"flat", 1.0f, 1.0f, 0.0f}};
    return sound;
}

// One table is passed because the sound has one harmonic. Frequency 0 keeps the phase still, and
// with a table of ones the output would not change even if the phase moved.
Voice flat_voice(const Sound& sound, float seconds) {
    return with_tables(Voice::create(sound, 0.0f, seconds), std::vector<WaveTable>{WaveTable(256, 1.0f)});
}

// Takes the voice by reference, so the caller can go on using it afterwards. The limit is tested
// before next() is called, so a drain that stops there has not consumed the sample after it. The
// default limit also ends a test whose voice never finishes.
std::vector<float> drain(Voice& voice, std::size_t limit = 1'000'000) {
    std::vector<float> out;
    while (out.size() < limit) {
        const auto sample = voice.next();
        if (!sample) break;
        out.push_back(*sample);
    }
    return out;
}

// Phase advance of the next sample, in radians.
float phase_step(Voice& voice) {
    // Plays one real sample to measure the step, so two calls in a row measure neighbouring
    // samples, and the first call on a fresh voice measures sample 0.
    const float before = voice.phase;
    EXPECT_TRUE(voice.next().has_value());
    return voice.phase - before;
}

// A frequency whose period is exactly 256 samples, one table entry per sample.
constexpr float TABLE_RATE_FREQUENCY = 44100.0f / 256.0f;

// Lengths are held as sample counts at 44100 per second: the 0.5 s note gives 22050, and 1764
// samples are 40 ms. The fixed noise_state is the starting point that makes noise repeatable from
// voice to voice.
TEST(Voice, RampCountsComeFromTheSound) {
    const Voice voice = Voice::create(*default_instrument("sine"), 440.0f, 0.5f);
    EXPECT_EQ(voice.attack_samples, 176u);
    EXPECT_EQ(voice.decay_samples, 1764u);
    EXPECT_EQ(voice.release_samples, 0u);
    EXPECT_EQ(voice.duration, 22050u);
    EXPECT_EQ(voice.noise_state, 0x12345678u);
    EXPECT_FALSE(voice.is_sustained);
}

TEST(Voice, NoRampsStartsFullAndEndsAtTheDuration) {
    // 0.01 s is 441 samples. Without an attack the first sample is already at full level, and
    // without a release nothing follows the last one. The two extra next() calls check that a
    // finished voice stays finished.
    Voice voice = flat_voice(flat_sound(), 0.01f);
    const std::vector<float> out = drain(voice);
    ASSERT_EQ(out.size(), 441u);
    for (float v : out)
        EXPECT_EQ(v, 0.5f);
    EXPECT_FALSE(voice.next());
    EXPECT_FALSE(voice.next());
}

// The decay is counted back from the note's end, so a note shorter than its decay joins it part
// way. With 2205 samples left of a 4410-sample decay the first gain is 2205 / 4410 = 0.5, giving
// 0.5 * 0.5 = 0.25. Sample 2204 has one sample left, hence 0.5 / 4410. The release still adds its
// 441 samples, but they scale a level that has already reached zero.
TEST(Voice, ShortNoteStartsInsideItsDecayAndEndsAtZero) {
    Sound sound = flat_sound();
    sound.decay = Ramp{0.1f, Curve::linear()};  // 4410 samples, twice the note
    sound.release = Ramp{0.01f, Curve::linear()};
    Voice voice = flat_voice(sound, 0.05f);
    const std::vector<float> out = drain(voice);
    ASSERT_EQ(out.size(), 2205u + 441u);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    for (std::size_t i = 1; i < 2205; ++i)
        ASSERT_LT(out[i], out[i - 1]) << i;
    EXPECT_NEAR(out[2204], 0.5f / 4410.0f, 1e-7f);
    for (std::size_t i = 2205; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0.0f) << i;
}

// The note has 8820 samples and the decay 4410, so the fade starts at 8820 - 4410 = 4410. That
// sample is still at full level because 4410 samples remain; the next has 4409 left, and sample
// 8819 has 1.
TEST(Voice, DecayOfALongNoteBeginsDecaySamplesBeforeTheEnd) {
    Sound sound = flat_sound();
    sound.decay = Ramp{0.1f, Curve::linear()};
    Voice voice = flat_voice(sound, 0.2f);
    const std::vector<float> out = drain(voice);
    ASSERT_EQ(out.size(), 8820u);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[4410], 0.5f);
    EXPECT_FLOAT_EQ(out[4411], 0.5f * (1.0f - 1.0f / 4410.0f));
    EXPECT_NEAR(out[8819], 0.5f / 4410.0f, 1e-7f);
}

// Both ramps are 441 samples long. The attack gain at sample i is i / 441, so it starts at silence
// and first reaches full level at sample 441. The release comes after the 4410 samples of the note
// instead of being cut out of them, which is why total_duration() counts 4851 samples.
TEST(Voice, AttackAndReleaseTail) {
    Sound sound = flat_sound();
    sound.attack = Ramp{0.01f, Curve::linear()};
    sound.release = Ramp{0.01f, Curve::linear()};
    Voice voice = flat_voice(sound, 0.1f);
    const std::vector<float> out = drain(voice);
    ASSERT_EQ(out.size(), 4410u + 441u);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[220], 0.5f * 220.0f / 441.0f);
    EXPECT_EQ(out[441], 0.5f);
    EXPECT_EQ(out[4409], 0.5f);
    EXPECT_EQ(out[4410], 0.5f);  // the release starts at full level
    EXPECT_FLOAT_EQ(out[4410 + 220], 0.5f * (1.0f - 220.0f / 441.0f));
    EXPECT_DOUBLE_EQ(voice.total_duration(), (4410.0 + 441.0) / 44100.0);
}

// Over one 256-sample period of a pulse this count is the duty times 256. The caller must keep
// from + count within the vector, as the index is not checked.
std::size_t count_positive(const std::vector<float>& values, std::size_t from, std::size_t count) {
    std::size_t positive = 0;
    for (std::size_t i = from; i < from + count; ++i)
        positive += values[i] > 0.0f ? 1 : 0;
    return positive;
}

// A duty above zero makes the harmonic a pulse whatever its name says. With a fixed duty the wave
// is read from a table, so a voice without tables is silent until resolve_waves supplies one. A
// duty of 0.25 leaves 0.25 * 256 = 64 samples of a period high, and the period starting at sample
// 2560 shows that this does not drift.
TEST(Voice, PulseHarmonicPlaysThroughItsTable) {
    Sound sound;
    sound.harmonics = {Harmonic{"ignored", 1.0f, 1.0f, 0.25f}};
    Voice untabled = Voice::create(sound, TABLE_RATE_FREQUENCY, 0.1f);
    for (float v : drain(untabled))
        ASSERT_EQ(v, 0.0f);

    Voice voice = with_tables(Voice::create(sound, TABLE_RATE_FREQUENCY, 0.1f), *resolve_waves(NoWaves{}, sound));
    const std::vector<float> out = drain(voice);
    EXPECT_NEAR(static_cast<double>(count_positive(out, 0, 256)), 64.0, 2.0);
    EXPECT_NEAR(static_cast<double>(count_positive(out, 2560, 256)), 64.0, 2.0);
}

TEST(Voice, DutySweepReachesItsEndValueAtTheNoteEnd) {
    const struct {
        float sweep;
        double last_period_positive;
    } cases[] = {{0.5f, 192.0}, {-0.2f, 13.0}, {1.0f, 256.0}};
    for (const auto& c : cases) {
        Sound sound;
        sound.harmonics = {Harmonic{"ignored", 1.0f, 1.0f, 0.25f}};
        sound.duty_sweep = c.sweep;
        // No tables are attached: a moving duty cannot be read from one fixed table, so the pulse
        // is computed from the phase, and the samples are plus or minus 0.5 instead of silence.
        Voice voice = Voice::create(sound, TABLE_RATE_FREQUENCY, 2.0f);
        const std::vector<float> out = drain(voice);
        ASSERT_EQ(out.size(), 88200u);
        EXPECT_NEAR(static_cast<double>(count_positive(out, 0, 256)), 64.0, 3.0) << c.sweep;
        EXPECT_NEAR(static_cast<double>(count_positive(out, out.size() - 256, 256)), c.last_period_positive, 4.0)
            << c.sweep;
        for (float v : out)
            ASSERT_EQ(std::fabs(v), 0.5f);
    }
}

// Tremolo lowers the gain by depth * (1 + lfo) / 2. A missing table reads as 0, the middle of the
// swing, so a depth of 0.5 leaves 1 - 0.25 = 0.75 of the level.
TEST(Voice, EmptyTremoloTableStillLowersByHalfTheDepth) {
    Sound sound = flat_sound();
    sound.tremolo = Modulation{"sine", 3.0f, 0.5f};
    Voice voice = flat_voice(sound, 0.01f);
    for (float v : drain(voice))
        ASSERT_EQ(v, 0.5f * 0.75f);
}

TEST(Voice, TremoloFollowsItsTable) {
    Sound sound = flat_sound();
    // A rate of a quarter of the sample rate moves the LFO a quarter turn per sample, so the first
    // three samples read the sine at 0, 1 and 0. At depth 1 the gains are 0.5, 0 and 0.5.
    sound.tremolo = Modulation{"sine", 44100.0f / 4.0f, 1.0f};
    Voice voice = with_lfo_tables(flat_voice(sound, 0.01f), {}, *standard_waveform("sine", 256));
    const std::vector<float> out = drain(voice, 3);
    EXPECT_FLOAT_EQ(out[0], 0.25f);    // sine 0: half depth
    EXPECT_NEAR(out[1], 0.0f, 1e-6f);  // sine peak: fully down
    EXPECT_NEAR(out[2], 0.25f, 1e-6f);
}

// Four steps hold the sine at the start of each quarter period: 0, 1, 0 and -1, halved by the
// output gain.
TEST(Voice, StepsMakeAStaircase) {
    Sound sound;
    sound.harmonics = {Harmonic{"sine", 1.0f, 1.0f, 0.0f}};
    sound.steps = 4;
    Voice voice = with_tables(Voice::create(sound, TABLE_RATE_FREQUENCY, 0.1f), *resolve_waves(NoWaves{}, sound));
    // The period is 256 samples long. Stopping at 250 keeps the return to the first level out of
    // the list, which would otherwise show as a fifth entry.
    const std::vector<float> out = drain(voice, 250);
    std::vector<float> levels{out[0]};
    for (float v : out) {
        // Exact comparison works here because a held step repeats the same value; a wave that
        // still moved within a step would add extra levels.
        if (v != levels.back()) levels.push_back(v);
    }
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_NEAR(levels[0], 0.0f, 1e-6f);
    EXPECT_NEAR(levels[1], 0.5f, 1e-6f);
    EXPECT_NEAR(levels[2], 0.0f, 1e-6f);
    EXPECT_NEAR(levels[3], -0.5f, 1e-6f);
}

// The sound has no harmonics, so the output is noise alone and the pitch has no influence: voices
// at 440 and 220 Hz must match sample for sample. The exact first value pins both the seed and the
// generator, so changing either one alters existing sounds and fails here.
TEST(Voice, EveryVoiceStartsTheSameNoise) {
    Sound sound;
    sound.noise = 1.0f;
    Voice first = Voice::create(sound, 440.0f, 0.05f);
    Voice second = Voice::create(sound, 220.0f, 0.05f);
    const std::vector<float> a = drain(first);
    const std::vector<float> b = drain(second);
    ASSERT_EQ(a.size(), 2205u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0], 0.5f * -0.910614013671875f);
    EXPECT_NE(a[0], a[1]);
}

// The flat wave plus noise at level 3 goes well beyond 1 before the drive of 10 is applied. The
// distortion has to bring it back within 1, which the output gain halves to 0.5.
TEST(Voice, DistortionStaysBounded) {
    Sound sound = flat_sound();
    sound.noise = 3.0f;
    sound.distortion = 10.0f;
    Voice voice = flat_voice(sound, 0.05f);
    for (float v : drain(voice))
        ASSERT_LE(std::fabs(v), 0.5f);
}

// Compares loudness as the sum of squared samples. A 2000 Hz saw lies far above the 200 Hz cutoff,
// so little should remain. The envelope then raises the cutoff by up to 8000 Hz during part of the
// 0.1 s note, which must let clearly more through. The margins are wide because the test is about
// direction, not an exact filter response.
TEST(Voice, FilterSoftensABrightWave) {
    Sound sound;
    sound.harmonics = {Harmonic{"saw", 1.0f, 1.0f, 0.0f}};
    const auto energy = [&](const Sound& s) {
        Voice voice = with_tables(Voice::create(s, 2000.0f, 0.1f), *resolve_waves(NoWaves{}, s));
        double sum = 0.0;
        for (float v : drain(voice))
            sum += static_cast<double>(v) * v;
        return sum;
    };
    Sound filtered = sound;
    filtered.filter_cutoff = 200.0f;
    Sound opening = filtered;
    opening.filter_env = Ramp{0.05f, Curve::linear()};
    opening.filter_env_amount = 8000.0f;
    EXPECT_LT(energy(filtered), energy(sound) * 0.1);
    EXPECT_GT(energy(opening), energy(filtered) * 2.0);
}

// at_sample is the number of samples played before the measured one, so it is also that sample's
// index. expected_ratio compares its phase step with that of an unmodified 441 Hz note.
struct PitchCase {
    const char* what;
    Sound sound;
    std::size_t at_sample;
    float expected_ratio;
};

// Offsets are in semitones, so a ratio is 2 to the power of offset / 12. The slide starts 12
// semitones up and shrinks to nothing over 441 samples: at sample 220, 1 - 220 / 441 = 221 / 441
// of an octave is left. The arpeggio is probed in the middle of its 100-sample steps, away from
// rounding at the borders, and sample 350 is back on the first note. Vibrato without a table reads
// 0 and leaves the pitch alone.
TEST(Voice, PitchModifiersScaleThePhaseStep) {
    const float base_step = 441.0f * TWO_PI / 44100.0f;
    Sound slide;
    slide.slide_amount = 12.0f;
    slide.slide_time = 0.01f;
    Sound arpeggio;
    arpeggio.arpeggio = {0.0f, 12.0f, 7.0f};
    arpeggio.arpeggio_rate = 441.0f;  // a new step every 100 samples
    Sound vibrato_without_table;
    vibrato_without_table.vibrato = Modulation{"sine", 5.0f, 2.0f};
    const PitchCase cases[] = {
        {"plain", Sound{}, 0, 1.0f},
        {"slide start", slide, 0, 2.0f},
        {"slide half way", slide, 220, std::pow(2.0f, 221.0f / 441.0f)},
        {"slide end", slide, 500, 1.0f},
        {"arpeggio first", arpeggio, 50, 1.0f},
        {"arpeggio second", arpeggio, 150, 2.0f},
        {"arpeggio third", arpeggio, 250, std::pow(2.0f, 7.0f / 12.0f)},
        {"arpeggio wraps", arpeggio, 350, 1.0f},
        {"vibrato without table", vibrato_without_table, 1000, 1.0f},
    };
    for (const PitchCase& c : cases) {
        Voice voice = Voice::create(c.sound, 441.0f, 2.0f);
        for (std::size_t i = 0; i < c.at_sample; ++i)
            ASSERT_TRUE(voice.next());
        EXPECT_NEAR(phase_step(voice) / base_step, c.expected_ratio, 1e-3f) << c.what;
    }
}

// As in the tremolo test, the LFO moves a quarter turn per sample. The first step reads the sine
// at 0 and is unchanged; the second reads its peak and is raised by the full depth of one
// semitone. The vibrato table is the first of the two LFO arguments.
TEST(Voice, VibratoFollowsItsTable) {
    Sound sound;
    sound.vibrato = Modulation{"sine", 44100.0f / 4.0f, 1.0f};
    Voice voice = with_lfo_tables(Voice::create(sound, 441.0f, 1.0f), *standard_waveform("sine", 256), {});
    const float base_step = 441.0f * TWO_PI / 44100.0f;
    EXPECT_NEAR(phase_step(voice) / base_step, 1.0f, 1e-4f);
    EXPECT_NEAR(phase_step(voice) / base_step, std::pow(2.0f, 1.0f / 12.0f), 1e-4f);
}

// The sound has neither decay nor release, so the fade falls back to its minimum of 662 samples,
// about 15 ms. Its first sample is still at full level and its last is above zero, after which the
// voice ends.
TEST(SustainedVoice, HeldUntilReleasedThenFadesAtLeast662Samples) {
    auto [voice, handle] = Voice::sustained(flat_sound(), 0.0f);
    // The voice is replaced after the handle was made, yet the handle goes on controlling it: the
    // link must survive the move through with_tables, or release() below would have no effect.
    voice = with_tables(std::move(voice), std::vector<WaveTable>{WaveTable(256, 1.0f)});
    EXPECT_TRUE(voice.is_sustained);
    EXPECT_EQ(voice.sustained_release_samples, 662u);
    for (int i = 0; i < 50'000; ++i)
        ASSERT_EQ(voice.next(), 0.5f);
    handle.release();
    const std::vector<float> tail = drain(voice);
    ASSERT_EQ(tail.size(), 662u);
    EXPECT_EQ(tail[0], 0.5f);
    for (std::size_t i = 1; i < tail.size(); ++i)
        ASSERT_LT(tail[i], tail[i - 1]);
    EXPECT_GT(tail.back(), 0.0f);
    EXPECT_FALSE(voice.next());
}

// The decay is 0.05 s = 2205 samples and the release 0.02 s = 882, so the fade takes 2205. A held
// voice has no known end to count a decay back from, so the decay plays no part until the release.
TEST(SustainedVoice, FadeUsesTheLongerOfReleaseAndDecay) {
    Sound sound = flat_sound();
    sound.decay = Ramp{0.05f, Curve::linear()};
    sound.release = Ramp{0.02f, Curve::ease()};
    auto [voice, handle] = Voice::sustained(sound, 0.0f);
    voice = with_tables(std::move(voice), std::vector<WaveTable>{WaveTable(256, 1.0f)});
    EXPECT_EQ(voice.sustained_release_samples, 2205u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(voice.next(), 0.5f);  // no decay while held
    handle.release();
    const std::vector<float> tail = drain(voice);
    ASSERT_EQ(tail.size(), 2205u);
    // Shaped with the release curve (ease) because the sound has a release time.
    EXPECT_FLOAT_EQ(tail[1102], 0.5f * shape_curve(Curve::ease(), 1.0f - 1102.0f / 2205.0f));
}

// The table of ones gives the same value at any phase, so the pitch change shows in the phase step
// alone and the gain change in the sample alone: 0.5 * 0.5 = 0.25.
TEST(SustainedVoice, GainAndPitchControlsActOnTheNextSample) {
    Sound sound = flat_sound();
    auto [voice, handle] = Voice::sustained(sound, 441.0f);
    voice = with_tables(std::move(voice), std::vector<WaveTable>{WaveTable(256, 1.0f)});
    const float base_step = 441.0f * TWO_PI / 44100.0f;
    EXPECT_NEAR(phase_step(voice) / base_step, 1.0f, 1e-4f);
    handle.set_pitch(2.0f);
    EXPECT_NEAR(phase_step(voice) / base_step, 2.0f, 1e-4f);
    handle.set_gain(0.5f);
    EXPECT_EQ(voice.next(), 0.25f);
    handle.set_gain(0.0f);
    EXPECT_EQ(voice.next(), 0.0f);
}

// The faster paths (blocks, shared curves) against the plain computation, bit for bit,
// over sounds that reach every step of a sample.
struct VoiceCase {
    // A single envelope point means a constant, so by default a case plays 330 Hz at volume 0.8
    // for 0.3 s. A case overrides these only when it needs a moving envelope or another length.
    std::string what;
    Sound sound;
    float seconds = 0.3f;
    std::vector<WavePoint> frequency{{0.0f, 330.0f, Curve::linear()}};
    std::vector<WavePoint> volume{{0.0f, 0.8f, Curve::linear()}};
};

std::vector<VoiceCase> voice_cases() {
    auto harmonics = [](std::initializer_list<Harmonic> list) {
        Sound sound;
        sound.harmonics = list;
        return sound;
    };
    std::vector<VoiceCase> cases;
    Sound bell = harmonics({{"sine", 1.0f, 0.8f, 0.0f}, {"triangle", 2.0f, 0.2f, 0.0f}});
    bell.attack = Ramp{0.004f, Curve::ease()};
    bell.decay = Ramp{1.1f, Curve::ease()};  // longer than the note: it starts inside its fade
    cases.push_back({"bell", bell});
    // The 0.1 s attack and 0.05 s decay both fit in the 0.3 s note with a level stretch between
    // them, and the release adds a tail, so one case passes through all the envelope stages.
    Sound pad = harmonics({{"triangle", 1.0f, 0.6f, 0.0f}, {"sine", 1.0f, 0.4f, 0.0f}});
    pad.attack = Ramp{0.1f, Curve::ease_in_only()};
    pad.decay = Ramp{0.05f, Curve::linear()};
    pad.release = Ramp{0.2f, Curve::ease_out_only()};
    cases.push_back({"pad", pad});
    Sound lead = harmonics({{"saw", 1.0f, 0.6f, 0.0f}, {"hill", 1.5f, 0.3f, 0.0f}});
    lead.vibrato = Modulation{"sine", 5.5f, 0.15f};
    lead.release = Ramp{0.1f, Curve::ease()};
    lead.filter_cutoff = 1800.0f;
    lead.filter_env_amount = 3000.0f;
    lead.filter_env = Ramp{0.08f, Curve::ease_out_only()};
    cases.push_back({"vibrato and an opening filter", lead});
    Sound wobble = harmonics({{"soft_square", 1.0f, 1.0f, 0.0f}});
    wobble.tremolo = Modulation{"triangle", 7.0f, 0.6f};
    wobble.sustain = 0.7f;
    cases.push_back({"tremolo and sustain", wobble});
    Sound drum = harmonics({{"sine", 1.0f, 0.5f, 0.0f}});
    drum.noise = 0.7f;
    drum.slide_amount = -30.0f;
    drum.slide_time = 0.09f;
    drum.decay = Ramp{0.2f, Curve::ease()};
    drum.distortion = 0.5f;
    cases.push_back({"noise, slide and drive", drum});
    // Mixes a pulse harmonic, which needs a table made for its duty, with a named wave. At 16
    // steps a second, 0.3 s covers 4.8 steps, so the four-note arpeggio also wraps to its start.
    Sound chip = harmonics({{"hard_square", 1.0f, 0.75f, 0.25f}, {"sine", 2.0f, 0.25f, 0.0f}});
    chip.arpeggio = {0.0f, 4.0f, 7.0f, 12.0f};
    chip.arpeggio_rate = 16.0f;
    cases.push_back({"pulse table and arpeggio", chip});
    Sound stepped = harmonics({{"saw", 1.0f, 1.0f, 0.0f}});
    stepped.steps = 8;
    cases.push_back({"steps", stepped});
    // The sweep moves the pulse's duty while the sine beside it still reads a table, so both ways
    // of producing a harmonic run in the same voice.
    Sound sweep = harmonics({{"hard_square", 1.0f, 1.0f, 0.25f}, {"sine", 1.0f, 0.2f, 0.0f}});
    sweep.duty_sweep = 0.5f;
    cases.push_back({"duty sweep", sweep});
    Sound many;
    for (int k = 1; k <= 20; ++k)
        many.harmonics.push_back({"sine", static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f});
    cases.push_back({"more harmonics than the plan holds", many});
    cases.push_back({"glide and a shaped volume",
                     bell,
                     0.4f,
                     {{0.0f, 330.0f, Curve::ease()}, {0.5f, 440.0f, Curve::linear()}, {1.0f, 220.0f, Curve::linear()}},
                     {{0.0f, 0.6f, Curve::ease()}, {0.4f, 1.0f, Curve::ease()}, {1.0f, 0.75f, Curve::linear()}}});
    // With a length of 0 the note itself has no samples; what is heard is the 0.05 s release, 2205
    // samples.
    Sound release_only = harmonics({{"sine", 1.0f, 1.0f, 0.0f}});
    release_only.release = Ramp{0.05f, Curve::linear()};
    cases.push_back({"no length, only a release", release_only, 0.0f});
    return cases;
}

// The envelopes are set after creation and replace what create() made, so the 0.0f frequency
// passed there is not the pitch that plays. Anything derived from a voice's envelopes, such as its
// shared volume curve, has to be made after this point.
Voice case_voice(const VoiceCase& c) {
    const LfoTables lfo = *lfo_tables(NoWaves{}, c.sound);
    Voice voice =
        with_lfo_tables(with_tables(Voice::create(c.sound, 0.0f, c.seconds), *resolve_waves(NoWaves{}, c.sound)),
                        lfo.vibrato, lfo.tremolo);
    voice.frequency_envelope = c.frequency;
    voice.volume_envelope = c.volume;
    return voice;
}

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 are equal as floats but
// differ here.
std::vector<std::uint32_t> bits(const std::vector<float>& samples) {
    std::vector<std::uint32_t> out;
    for (float v : samples)
        out.push_back(std::bit_cast<std::uint32_t>(v));
    return out;
}

// The voice is taken by value, so each run starts from the caller's untouched state. The last
// block may be shorter than the buffer, so just the first made samples are copied; the rest still
// holds the previous block.
std::vector<float> rendered(Voice voice, std::size_t block) {
    std::vector<float> out;
    std::vector<float> buffer(block);
    while (const std::size_t made = voice.render(buffer))
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(made));
    return out;
}

// Both lane paths (the plain x86-64 one and AVX2's, where the processor has it).
TEST(Voice, BlocksAndSharedCurvesGiveThePlainComputationsBits) {
    for (const lanes::Path path : {lanes::Path::Plain, lanes::Path::Avx2})
        for (const VoiceCase& c : voice_cases()) {
            SCOPED_TRACE(c.what + (path == lanes::Path::Plain ? " (plain lanes)" : " (AVX2 lanes)"));
            // The choice of path stays in force after this call, so the voice, the reference and
            // the renders below run under the same one, and it has to be restored at the end of
            // the test.
            lanes::use_path(path);
            const Voice voice = case_voice(c);
            const std::vector<std::uint32_t> expected = bits(testing::reference_samples(voice));
            // Guards against an empty success: two voices that produce nothing would also compare
            // equal.
            ASSERT_FALSE(expected.empty());
            Voice stepped = voice;
            EXPECT_EQ(bits(drain(stepped)), expected);
            for (std::size_t block : {1u, 13u, 4096u})
                EXPECT_EQ(bits(rendered(voice, block)), expected) << "blocks of " << block;
            // Curves (the sound's and the volume envelope's) that cover the whole note, and
            // curves that stop half way.
            for (std::size_t length : {expected.size(), expected.size() / 2}) {
                Voice shared = voice;
                // The curves are built from the untouched voice for the given number of samples.
                // With half the length, rendering has to change from reading the curve to
                // computing the gain in mid-note, and that change must not alter a single bit.
                shared.curves = sound_curves(voice, length);
                shared.volume_curve = volume_curve(voice, length);
                EXPECT_EQ(bits(rendered(shared, 1024)), expected) << "curves over " << length;
            }
        }
    // Puts the normal choice back so that later tests in this program do not run on the path
    // forced last.
    lanes::use_path(lanes::best_path());
}

}  // namespace
}  // namespace velorinth::music
