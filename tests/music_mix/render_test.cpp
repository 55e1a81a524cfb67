// Layer rendering: panning, loops, variation seeds, samples, overrides and errors.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "music/mix/render.hpp"
#include "music/mix/tempo.hpp"
#include "test_bank.hpp"

namespace velorinth::music {
namespace {

using testing::note;
using testing::sine_sound;
using testing::TestBank;

// Renders small layers from an in-memory bank and compares the interleaved stereo floats, or the
// error text, with values worked out by hand. A layer is flattened into notes, the notes are mixed
// by render_layer, and render_layer_buffer also runs the layer's effects; render_layers_threaded
// does this for a list of names and returns results in the order of that list. Most expected sizes
// rest on this shared constant tempo: a beat is half a second, or 22,050 frames, and each frame is
// two floats.
const Tempo TEMPO_120{120.0f, 1.0f, 32.0f};

// Largest absolute value of one channel, 0 for left and 1 for right. Starting at the channel's
// index and stepping by two keeps to that side of the interleaved frames. An empty buffer gives 0.
float peak(const LayerBuffer& buffer, int channel) {
    float p = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(channel); i < buffer.size(); i += 2)
        p = std::max(p, std::fabs(buffer[i]));
    return p;
}

TEST(Tempo, SecondsAndBeatsAreInverse) {
    EXPECT_FLOAT_EQ(TEMPO_120.seconds_at(8.0f), 4.0f);
    // Starts at 100 beats a minute and speeds up by a factor of 1.5 over 64 beats, so beat_at has
    // to undo a changing tempo and not just a division.
    const Tempo ramp{100.0f, 1.5f, 64.0f};
    for (float beat : {0.0f, 1.0f, 17.5f, 64.0f})
        EXPECT_NEAR(ramp.beat_at(ramp.seconds_at(beat)), beat, 1e-3f);
    // A ramp up finishes the song sooner than the constant tempo would.
    EXPECT_LT(ramp.seconds_at(64.0f), 64.0f * 60.0f / 100.0f);
    // 8 beats are 4 s, and 4 * 44,100 = 176,400 frames. An end before the start counts as 0, so
    // the unsigned result can't wrap.
    EXPECT_EQ(song_end_frame(TEMPO_120, 8.0f), 176'400u);
    EXPECT_EQ(song_end_frame(TEMPO_120, -3.0f), 0u);
}

TEST(RenderLayer, PanSplitsTheVoice) {
    TestBank bank;
    bank.sounds["s"] = sine_sound();
    struct Case {
        float pan;
        float left;
        float right;
    };
    // The centre gives each side 0.7071, the square root of a half, so the summed power stays that
    // of a hard-panned voice. A pan of -5 must act as -1.
    for (const Case& c :
         {Case{0.0f, 0.7071f, 0.7071f}, Case{-1.0f, 1.0f, 0.0f}, Case{1.0f, 0.0f, 1.0f}, Case{-5.0f, 1.0f, 0.0f}}) {
        Layer layer;
        layer.pan = c.pan;
        layer.notes.push_back(note("s", 0.0f, 0.0f, 1.0f));
        auto buffer = render_layer(bank, layer, TEMPO_120, {});
        ASSERT_TRUE(buffer);
        // A voice yields value * 0.5 at full level.
        EXPECT_NEAR(peak(*buffer, 0), 0.5f * c.left, 2e-3f) << c.pan;
        EXPECT_NEAR(peak(*buffer, 1), 0.5f * c.right, 2e-3f) << c.pan;
    }
}

TEST(RenderLayer, LoopingLayerIsExactlyItsLoopAndCutsRingingNotes) {
    TestBank bank;
    bank.sounds["s"] = sine_sound();
    Layer layer;
    layer.loop = 8.0f;
    // Starts at 3.5 s and would sound until beat 11, three beats past the end of the loop.
    layer.notes.push_back(note("s", 7.0f, 0.0f, 4.0f));  // rings past beat 8
    auto buffer = render_layer(bank, layer, TEMPO_120, {});
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->size(), 2u * 176'400u);
    // Two neighbouring frames are added because a sine may cross zero on one of them.
    EXPECT_GT(std::fabs((*buffer)[2 * 176'399]) + std::fabs((*buffer)[2 * 176'398]), 0.0f);
    // Nothing wrapped around to the start.
    EXPECT_EQ((*buffer)[0], 0.0f);
    // A tail folded back to the start would still be sounding at frame 1000, so this catches it
    // even if frame 0 happened to be zero.
    EXPECT_EQ((*buffer)[2 * 1000], 0.0f);
}

TEST(RenderLayer, NonLoopingBufferEndsWithItsLastSound) {
    TestBank bank;
    bank.sounds["s"] = sine_sound();
    Layer layer;
    layer.notes.push_back(note("s", 1.0f, 0.0f, 1.0f));
    auto buffer = render_layer(bank, layer, TEMPO_120, {});
    ASSERT_TRUE(buffer);
    // One beat of silence before the note and one beat of sound, with nothing added after it.
    EXPECT_EQ(buffer->size(), 2u * (22'050u + 22'050u));
}

TEST(RenderLayer, VariationDependsOnPitchStartAndSound) {
    TestBank bank;
    Sound jittery = sine_sound();
    jittery.vol_jitter = 0.5f;
    bank.sounds["s"] = jittery;
    // Renders one note and returns its left peak. Pitch, sound and length stay fixed, so the start
    // beat is the only thing that can change the volume jitter.
    auto level_of = [&](float start) {
        Layer layer;
        layer.notes.push_back(note("s", start, 0.0f, 0.5f));
        auto buffer = render_layer(bank, layer, TEMPO_120, {});
        return peak(*buffer, 0);
    };
    EXPECT_EQ(level_of(0.0f), level_of(0.0f));
    EXPECT_NE(level_of(0.0f), level_of(0.25f));
}

// A layer is mixed and put through its effects a piece at a time: every effect, alone
// and all in a chain, gives the bits it gives over the whole mixed buffer at once, over
// notes that start and end inside pieces and across their bounds.
TEST(RenderLayer, EffectsInPiecesGiveTheWholeBuffersBits) {
    using E = Effect::Kind;
    TestBank bank;
    bank.sounds["s"] = sine_sound(0.8f);
    bank.reverbs["hall"] = ReverbPreset{0.8f, 0.6f, 0.5f, 0.03f};
    // The two Param effects find this value by name; without the entry they would have no setting
    // to look up.
    const Parameters parameters{{"bright", 0.25f}};
    const std::vector<Effect> every = {
        {E::Lowpass, {2000.0f}, {}},
        {E::Highpass, {120.0f}, {}},
        {E::LowpassParam, {500.0f, 4000.0f}, "bright"},
        {E::HighpassParam, {50.0f, 400.0f}, "bright"},
        {E::Echo, {0.13f, 0.5f, 0.4f}, {}},
        {E::Tremolo, {5.0f, 0.6f}, {}},
        {E::Bitcrusher, {6.0f}, {}},
        {E::Compressor, {0.2f, 4.0f, 0.01f, 0.2f}, {}},
        {E::Eq, {3.0f, -4.0f, 300.0f, 3000.0f}, {}},
        {E::DelaySync, {0.75f, 0.3f, 0.5f}, {}},
        {E::Reverb, {0.6f, 0.7f, 0.4f, 0.02f}, {}},
        {E::ReverbPreset, {}, "hall"},
    };
    // Twelve chains of a single effect, then one with all twelve in order. The single ones show
    // which effect breaks; the long one shows that state carried between pieces survives being
    // passed from effect to effect.
    std::vector<std::vector<Effect>> chains;
    for (const Effect& effect : every)
        chains.push_back({effect});
    chains.push_back(every);
    for (const std::vector<Effect>& chain : chains) {
        // Failures are labelled with the effect's kind, or -1 for the full chain.
        SCOPED_TRACE(chain.size() == 1 ? static_cast<int>(chain.front().kind) : -1);
        Layer layer;
        layer.pan = 0.3f;
        layer.effects = chain;
        // Notes last 0.9 beats but start 0.37 apart, so up to three overlap and their bounds fall
        // at uneven frames.
        for (int i = 0; i < 12; ++i)  // about 3.4 s: dozens of pieces
            layer.notes.push_back(note("s", 0.37f * static_cast<float>(i), static_cast<float>(i % 5), 0.9f));
        // render_layer returns the mix before effects, which is what lets apply_effects run over
        // it in one go below. Were it to apply them itself, the chain would be counted twice.
        auto pieces = render_layer_buffer(bank, layer, TEMPO_120, parameters);
        auto whole = render_layer(bank, layer, TEMPO_120, parameters);
        ASSERT_TRUE(pieces && whole);
        ASSERT_TRUE(apply_effects(*whole, chain, bank, TEMPO_120, parameters));
        // Sizes must match before the comparison of bytes, or memcmp could read past the shorter
        // buffer.
        ASSERT_EQ(pieces->size(), whole->size());
        // Compares bits, not values: 0.0 and -0.0 count as different, and no rounding is forgiven.
        EXPECT_EQ(std::memcmp(pieces->data(), whole->data(), whole->size() * sizeof(float)), 0);
    }
}

TEST(RenderLayer, VoiceSoundsFailTheWholeLayer) {
    TestBank bank;
    bank.sounds["s"] = sine_sound();
    Sound singer = sine_sound();
    singer.voice = "alto";
    bank.sounds["choir"] = singer;
    Layer layer;
    layer.notes.push_back(note("s", 0.0f, 0.0f, 1.0f));
    // The first note alone would render. The second must turn the whole result into an error, not
    // leave a buffer with a note missing.
    layer.notes.push_back(note("choir", 1.0f, 0.0f, 1.0f));
    auto buffer = render_layer(bank, layer, TEMPO_120, {});
    ASSERT_FALSE(buffer);
    EXPECT_EQ(buffer.error().message(), "sound 'choir' is a voice sound; enable the 'speech' feature");
}

TEST(RenderLayer, LookupErrors) {
    TestBank bank;
    bank.sounds["s"] = sine_sound();
    struct Case {
        const char* what;
        Layer layer;
        const char* message;
    };
    Layer unknown_sound;
    unknown_sound.notes.push_back(note("nothing", 0, 0, 1));
    Layer unknown_motif;
    unknown_motif.motif_instances.push_back({"riff", 0.0f, "s", 0.0f, std::nullopt, {}});
    // The two layers include each other. Rendering starts from a copy of the first, which has no
    // name of its own, so the walk goes loop_b, loop_a, then loop_b again, and loop_b is the name
    // reported.
    Layer a;
    a.subtrack_instances.push_back({"loop_b", 0.0f, 0.0f, std::nullopt, {}});
    Layer b;
    b.subtrack_instances.push_back({"loop_a", 0.0f, 0.0f, std::nullopt, {}});
    bank.layers["loop_a"] = a;
    bank.layers["loop_b"] = b;
    Layer bad_wave;
    bank.sounds["odd"].harmonics.push_back({"zigzag", 1.0f, 1.0f, 0.0f});
    bad_wave.notes.push_back(note("odd", 0, 0, 1));
    Layer bad_reverb;
    bad_reverb.notes.push_back(note("s", 0, 0, 1));
    bad_reverb.effects.push_back({Effect::Kind::ReverbPreset, {}, "cathedral"});
    const Case cases[] = {
        {"unknown sound", unknown_sound, "unknown sound 'nothing'"},
        {"unknown motif", unknown_motif, "unknown motif 'riff'"},
        {"cyclic subtrack", a, "cyclic subtrack 'loop_b'"},
        {"unknown wave", bad_wave, "unknown wave 'zigzag'"},
    };
    for (const Case& c : cases) {
        auto buffer = render_layer(bank, c.layer, TEMPO_120, {});
        ASSERT_FALSE(buffer) << c.what;
        EXPECT_EQ(buffer.error().message(), c.message) << c.what;
    }
    // Kept out of the table because the preset is looked up when effects run, and the table goes
    // through render_layer, which leaves effects alone.
    auto reverb = render_layer_buffer(bank, bad_reverb, TEMPO_120, {});
    ASSERT_FALSE(reverb);
    EXPECT_EQ(reverb.error().message(), "unknown reverb 'cathedral'");
}

TEST(RenderLayer, FallbackInstrumentForWaveformNames) {
    TestBank bank;
    Layer layer;
    // The bank defines no such sound. The name must resolve to a built-in instrument instead of
    // failing as an unknown sound.
    layer.notes.push_back(note("triangle", 0, 0, 1));
    EXPECT_TRUE(render_layer(bank, layer, TEMPO_120, {}));
}

TEST(Flatten, MotifsSubtracksTrimsAndOverrides) {
    TestBank bank;
    Motif riff;
    // The notes leave their sound empty; the instance that places the motif supplies it, here
    // "pluck".
    riff.notes = {note("", 0, 0, 1), note("", 1, 2, 1), note("", 2, 4, 1), note("", 3, 5, 1)};
    bank.motifs["riff"] = riff;
    Layer inner;
    inner.notes = {note("bell", 0, 7, 1)};
    bank.layers["inner"] = inner;
    Layer layer;
    // Override indices count the motif's own notes, not those left after the trim. Counted after
    // it, index 1 would be the note at beat 2 and would end up at beat 10 instead of 9.
    NoteOverride raise{1, NoteOverride::Field::Pitch, 9.0f, {}, {}};
    NoteOverride skip{2, NoteOverride::Field::Skip, 0.0f, {}, {}};
    layer.motif_instances.push_back({"riff", 8.0f, "pluck", 12.0f, std::nullopt, {Trim{1, 2}, raise, skip}});
    layer.subtrack_instances.push_back({"inner", 4.0f, -12.0f, std::nullopt, {}});
    std::vector<FlatNote> out;
    std::vector<std::string> visiting;
    ASSERT_TRUE(flatten_into(bank, layer, 0.0f, 0.0f, std::nullopt, {}, {}, visiting, out));
    // Motif notes come out before subtrack notes and aren't sorted by time: the first starts at
    // beat 9, the second at beat 4.
    ASSERT_EQ(out.size(), 2u);
    // Trim keeps notes 1 and 2; note 2 is skipped; note 1's pitch is replaced, then transposed.
    EXPECT_EQ(out[0].note.sound, "pluck");
    EXPECT_FLOAT_EQ(out[0].note.start, 9.0f);
    // The override sets pitch 9, then the instance adds its 12, giving 21. Transposing first would
    // lose the 12.
    EXPECT_FLOAT_EQ(out[0].note.pitch, 21.0f);
    EXPECT_EQ(out[1].note.sound, "bell");
    EXPECT_FLOAT_EQ(out[1].note.start, 4.0f);
    // The subtrack's bell at pitch 7 is lowered by 12, and its start of 0 moves to beat 4.
    EXPECT_FLOAT_EQ(out[1].note.pitch, -5.0f);
}

TEST(ApplyOverride, PitchShapesKeepTheirLength) {
    Note base = note("s", 0, 0, 2);
    // The note holds for 2 beats and then bends for 1, so it lasts 3 in all. A note's full length
    // is its duration plus its segments' lengths.
    base.pitch_curve = {{3.0f, 1.0f, Curve::linear()}};
    // A duration override stretches the note's own shape over the new length.
    Note stretched = apply_override(base, {0, NoteOverride::Field::Duration, 6.0f, {}, {}});
    float total = stretched.duration;
    for (const PitchSegment& s : stretched.pitch_curve)
        total += s.length;
    EXPECT_FLOAT_EQ(total, 6.0f);
    // A glide of 0 clears the shape.
    Note flat = apply_override(base, {0, NoteOverride::Field::Glide, 0.0f, {}, {}});
    EXPECT_TRUE(flat.pitch_curve.empty());
    EXPECT_EQ(flat.glide, 0.0f);
    // The cleared segment's beat goes back into the held part, 2 + 1, so the note still ends when
    // it did.
    EXPECT_FLOAT_EQ(flat.duration, 3.0f);
    // Values replace, they do not add.
    EXPECT_FLOAT_EQ(apply_override(base, {0, NoteOverride::Field::Volume, 0.25f, {}, {}}).volume, 0.25f);
}

TEST(Envelopes, TrajectoryAndRepeats) {
    Note n = note("s", 0, 0, 1);
    EXPECT_TRUE(pitch_trajectory(n).empty());
    n.glide = 2.0f;
    // Positions run from 0 to 1 over the note, whatever its length in beats; a glide of 2 ends at
    // x = 1, two semitones up.
    auto points = pitch_trajectory(n);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[1].x, 1.0f);
    EXPECT_FLOAT_EQ(points[1].y, 2.0f);
    // Two repeats squeeze each copy into half the span: the points of the first lie in 0 to 0.5,
    // and the second begins at 0.5.
    auto repeated = repeat_envelope(points, 2u);
    ASSERT_EQ(repeated.size(), 4u);
    EXPECT_FLOAT_EQ(repeated[2].x, 0.5f);
    auto frequency = frequency_envelope(note("s", 0, 12, 1), Tuning::equal(12), 440.0f, 0.0f);
    ASSERT_EQ(frequency.size(), 1u);
    EXPECT_FLOAT_EQ(frequency[0].y, 880.0f);
    Note quiet = note("s", 0, 0, 1);
    quiet.volume = 0.5f;
    // The note's volume and the level passed in multiply: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(volume_envelope(quiet, 0.5f)[0].y, 0.25f);
}

TEST(Samples, ZoneChoiceAndErrors) {
    const auto folder = std::filesystem::temp_directory_path() / "velorinth-samples-test";
    std::filesystem::create_directories(folder);
    // Each file holds one constant value, so the level heard identifies the zone, and playing it
    // faster or slower for pitch doesn't change that.
    auto write_wav = [&](const char* name, float value) {
        SF_INFO info{};
        info.samplerate = 44'100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open((folder / name).c_str(), SFM_WRITE, &info);
        std::vector<float> data(100, value);
        sf_writef_float(file, data.data(), 100);
        sf_close(file);
    };
    write_wav("low.wav", 0.25f);
    write_wav("high.wav", 0.75f);
    TestBank bank;
    bank.folder = folder.string();
    Sound sampler;
    // The zones leave a gap between 12 and 24. Pitch 15 is 3 from the low zone and 9 from the high
    // one; pitch 20 is 8 and 4 away.
    sampler.samples = {{"low.wav", 0.0f, 12.0f}, {"high.wav", 24.0f, 36.0f}};
    bank.sounds["keys"] = sampler;
    auto level_at = [&](float pitch) {
        Layer layer;
        layer.notes.push_back(note("keys", 0, pitch, 1));
        auto buffer = render_layer(bank, layer, TEMPO_120, {});
        EXPECT_TRUE(buffer);
        // Dividing by the centre pan gain recovers the file's own value. A failed render gives -1,
        // which no expected level matches, instead of reading a buffer that isn't there.
        return buffer ? (*buffer)[0] / 0.70710677f : -1.0f;
    };
    EXPECT_NEAR(level_at(0.0f), 0.25f, 1e-5f);
    EXPECT_NEAR(level_at(15.0f), 0.25f, 1e-5f);  // nearer bound 12
    EXPECT_NEAR(level_at(20.0f), 0.75f, 1e-5f);  // nearer bound 24
    bank.sounds["missing"].samples = {SampleZone::full_range("absent.wav")};
    Layer layer;
    layer.notes.push_back(note("missing", 0, 0, 1));
    auto failed = render_layer(bank, layer, TEMPO_120, {});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("could not open audio file '" + (folder / "absent.wav").string()));
    std::filesystem::remove_all(folder);
}

TEST(RenderThreaded, MuteSoloAndDeterminism) {
    TestBank bank;
    bank.sounds["s"] = sine_sound();
    Sound noisy = sine_sound();
    // Noise and detune draw on random numbers, so equal buffers further down show that the seeds
    // don't depend on which thread renders the layer.
    noisy.noise = 0.3f;
    noisy.detune = 0.4f;
    bank.sounds["n"] = noisy;
    Layer a;
    a.notes = {note("s", 0, 0, 1), note("n", 1, 3, 1)};
    a.effects.push_back({Effect::Kind::Echo, {0.1f, 0.4f, 0.3f}, {}});
    a.effects.push_back({Effect::Kind::Reverb, {0.5f, 0.6f, 0.3f, 0.02f}, {}});
    Layer b = a;
    b.mute = true;
    bank.layers["a"] = a;
    bank.layers["b"] = b;
    const std::vector<std::string> names{"a", "b"};
    // With the last argument true, mute and solo are obeyed; a silenced layer keeps its slot in
    // the result but holds no buffer. With false, the muted layer is rendered too.
    auto first = render_layers_threaded(bank, names, TEMPO_120, {}, true);
    auto second = render_layers_threaded(bank, names, TEMPO_120, {}, true);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE((*first)[0].has_value());
    EXPECT_FALSE((*first)[1].has_value());
    EXPECT_EQ(*(*first)[0], *(*second)[0]);
    auto all = render_layers_threaded(bank, names, TEMPO_120, {}, false);
    EXPECT_TRUE((*all)[1].has_value());
    // The mute is lifted so that solo alone decides: the first layer isn't muted, yet it drops out
    // because another is soloed.
    bank.layers["b"].solo = true;
    bank.layers["b"].mute = false;
    auto solo = render_layers_threaded(bank, names, TEMPO_120, {}, true);
    EXPECT_FALSE((*solo)[0].has_value());
    EXPECT_TRUE((*solo)[1].has_value());
}

TEST(RenderThreaded, NotesThatPlayTheSameVoiceSumAsIfRenderedAlone) {
    TestBank bank;
    Sound bell = sine_sound(0.5f);
    bell.decay = Ramp{0.4f, Curve::ease()};
    bell.release = Ramp{0.3f, Curve::ease()};
    bank.sounds["bell"] = bell;
    Layer both;
    // The loop is 1 s long. The second note ends at beat 1.5, or 0.75 s, and its 0.3 s release
    // would run to 1.05 s.
    both.loop = 2.0f;  // cuts the second note's tail
    // The notes differ only in where they start, so one rendered voice could serve both. Placing
    // it twice must not let the cut at the loop's end or the overlap disturb either.
    both.notes = {note("bell", 0.0f, 3.0f, 1.0f), note("bell", 0.5f, 3.0f, 1.0f)};
    Layer first = both;
    first.notes.pop_back();
    Layer second = both;
    second.notes.erase(second.notes.begin());
    const auto together = render_layer(bank, both, TEMPO_120, {});
    const auto alone_first = render_layer(bank, first, TEMPO_120, {});
    const auto alone_second = render_layer(bank, second, TEMPO_120, {});
    ASSERT_TRUE(together && alone_first && alone_second);
    ASSERT_EQ(together->size(), 2u * 44'100u);
    ASSERT_EQ(alone_second->size(), together->size());
    for (std::size_t i = 0; i < together->size(); ++i)
        ASSERT_EQ((*together)[i], (*alone_first)[i] + (*alone_second)[i]) << i;
}

// A bank whose lookups of one sound throw, as a worker's out-of-memory would.
struct ThrowingBank final : SoundBank {
    const TestBank& inner;
    explicit ThrowingBank(const TestBank& bank) : inner(bank) {}
    const Sound* sound(std::string_view name) const override {
        if (name == "broken") throw std::runtime_error("no memory left");
        return inner.sound(name);
    }
    const Layer* layer(std::string_view name) const override { return inner.layer(name); }
    const Motif* motif(std::string_view name) const override { return inner.motif(name); }
    const Wave* wave(std::string_view name) const override { return inner.wave(name); }
    const Tuning* tuning(std::string_view name) const override { return inner.tuning(name); }
    const ReverbPreset* reverb_preset(std::string_view name) const override { return inner.reverb_preset(name); }
    std::string directory() const override { return inner.directory(); }
};

TEST(RenderThreaded, AWorkerThatThrowsOrALayerBeyondTheBudgetFailsTheRenderNotTheProcess) {
    TestBank bank;
    Sound ringing = sine_sound();
    ringing.release = Ramp{0.1f, Curve::ease()};
    bank.sounds["s"] = ringing;
    Layer fine;
    fine.notes = {note("s", 0, 0, 1)};
    Layer far;
    // At two beats a second this note starts 1.5e14 s in, so the length has to be refused before a
    // buffer of that size is asked for.
    far.notes = {note("s", 3e14f, 0, 1)};
    Layer broken;
    broken.notes = {note("s", 0, 0, 1), note("broken", 1, 0, 1)};
    bank.layers["fine"] = fine;
    bank.layers["far"] = far;
    bank.layers["broken"] = broken;
    const ThrowingBank throwing(bank);
    const struct {
        const char* layer;
        const char* message;
    } cases[] = {
        {"far", "layer 'far' lasts longer than the 10 minutes a layer may render"},
        {"broken", "render of layer 'broken' failed: no memory left"},
    };
    for (const auto& c : cases) {
        // A good layer goes along each time: one failing layer fails the whole call, and its name
        // appears in the message.
        const std::vector<std::string> names{"fine", c.layer};
        auto rendered = render_layers_threaded(throwing, names, TEMPO_120, {}, false);
        // The exception must arrive as an error value. One that escaped a worker thread would end
        // the process.
        ASSERT_FALSE(rendered) << c.layer;
        EXPECT_EQ(rendered.error().message(), c.message);
    }
}

TEST(RenderThreaded, ThousandsOfLayersShareTheBoundedPool) {
    TestBank bank;
    bank.sounds["s"] = sine_sound();
    Layer tiny;
    // A hundredth of a beat is 5 ms, about 220 frames, so the cost lies in the number of layers
    // and not in the sound.
    tiny.notes = {note("s", 0, 0, 0.01f)};
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) {
        names.push_back("layer" + std::to_string(i));
        bank.layers[names.back()] = tiny;
    }
    auto rendered = render_layers_threaded(bank, names, TEMPO_120, {}, false);
    ASSERT_TRUE(rendered) << rendered.error().message();
    EXPECT_EQ(rendered->size(), 2000u);
    // The layers have equal content and different names, so the first and last match only if the
    // name plays no part in the variation and no results were mixed up.
    EXPECT_EQ(*rendered->front(), *rendered->back());
}

}  // namespace
}  // namespace velorinth::music
