// Wave-table resolution, the fallback instrument, presets and note variation.
#include "music/synth/instrument.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velorinth::music {
namespace {

// A bank with a fixed set of custom waves.
struct FakeWaves final : WaveLookup {
    // The transparent comparator lets find() take a string_view without building a std::string
    // first.
    std::map<std::string, Wave, std::less<>> waves;
    const Wave* wave(std::string_view name) const override {
        const auto it = waves.find(name);
        // The pointer refers into the map, so it holds only while the bank lives and the entry
        // isn't erased. Null tells the resolver that there is no custom wave of this name.
        return it == waves.end() ? nullptr : &it->second;
    }
};

Wave flat_wave(std::string name, float y) {
    // A wave with a single point has the same y throughout, so its table is constant and easy to
    // tell from a standard waveform.
    return Wave{std::move(name), {WavePoint{0.0f, y, Curve::linear()}}};
}

TEST(DefaultInstrument, OnlyForWaveformNames) {
    for (const char* name : {"sine", "triangle", "hard_square", "saw", "soft_square", "hill"}) {
        const auto sound = default_instrument(name);
        ASSERT_TRUE(sound) << name;
        ASSERT_EQ(sound->harmonics.size(), 1u);
        // The fallback is one harmonic at the base frequency with full weight. Its duty of 0 makes
        // it read the named table rather than a pulse.
        EXPECT_EQ(sound->harmonics[0], (Harmonic{name, 1.0f, 1.0f, 0.0f}));
    }
    // Names must match exactly: shortened or similar ones get no instrument, so a misspelt wave
    // isn't silently replaced.
    for (const char* name : {"square", "tri", "lead", ""})
        EXPECT_FALSE(default_instrument(name)) << name;
}

TEST(DefaultInstrument, Settings) {
    const Sound sound = *default_instrument("sine");
    EXPECT_EQ(sound.attack, (Ramp{0.004f, Curve::linear()}));
    EXPECT_EQ(sound.decay, (Ramp{0.04f, Curve::ease()}));
    EXPECT_EQ(sound.release.seconds, 0.0f);
    EXPECT_EQ(sound.filter_env.seconds, 0.0f);
    EXPECT_EQ(sound.sustain, 1.0f);
    EXPECT_EQ(sound.volume, 0.4f);
    EXPECT_EQ(sound.noise, 0.0f);
    EXPECT_EQ(sound.distortion, 0.0f);
    EXPECT_EQ(sound.filter_cutoff, 0.0f);
    EXPECT_TRUE(sound.arpeggio.empty());
}

TEST(Presets, HarmonicsDriveAndLevel) {
    const struct {
        Sound sound;
        std::vector<Harmonic> harmonics;
        float distortion;
        float volume;
    } cases[] = {
        {Sound::guitar(),
         {{"sine", 1.0f, 0.3f, 0.0f},
          {"triangle", 1.0f, 0.3f, 0.0f},
          {"soft_square", 1.0f, 0.2f, 0.0f},
          {"sine", 2.0f, 0.15f, 0.0f},
          {"sine", 1.5f, 0.1f, 0.0f}},
         3.0f,
         0.05f},
        {Sound::bass(),
         {{"sine", 1.0f, 0.5f, 0.0f}, {"triangle", 1.0f, 0.3f, 0.0f}, {"triangle", 0.5f, 0.2f, 0.0f}},
         0.0f,
         0.06f},
        {Sound::bass_dirty(),
         {{"sine", 1.0f, 0.4f, 0.0f},
          {"triangle", 1.0f, 0.2f, 0.0f},
          {"soft_square", 1.0f, 0.1f, 0.0f},
          {"triangle", 0.5f, 0.3f, 0.0f}},
         2.0f,
         0.05f},
        {Sound::chiptune(),
         {{"triangle", 1.0f, 0.6f, 0.0f},
          {"soft_square", 1.0f, 0.2f, 0.0f},
          {"sine", 2.0f, 0.1f, 0.0f},
          {"triangle", 0.5f, 0.1f, 0.0f}},
         0.0f,
         0.05f},
    };
    for (const auto& c : cases) {
        // The comparison covers order as well as values, so reordering a preset's harmonics fails
        // here even if it would sound the same.
        EXPECT_EQ(c.sound.harmonics, c.harmonics);
        EXPECT_EQ(c.sound.distortion, c.distortion);
        EXPECT_EQ(c.sound.volume, c.volume);
        EXPECT_EQ(c.sound.sustain, 1.0f);
        EXPECT_EQ(c.sound.attack, (Ramp{0.0f, Curve::ease()}));
        EXPECT_EQ(c.sound.filter_cutoff, 0.0f);
        // Presets have to work without a bank, so every harmonic must name a standard waveform. A
        // custom name in a preset would fail at this line.
        EXPECT_TRUE(resolve_waves(NoWaves{}, c.sound).has_value());
    }
}

TEST(ResolveTable, CustomWavesComeFirst) {
    FakeWaves bank;
    // This entry has the name of a standard waveform on purpose: the bank is asked first, so the
    // constant 0.25 table wins over the built-in sine.
    bank.waves.emplace("sine", flat_wave("sine", 0.25f));
    bank.waves.emplace("buzz", flat_wave("buzz", -0.5f));
    EXPECT_EQ(*resolve_table(bank, "sine"), WaveTable(256, 0.25f));
    EXPECT_EQ(*resolve_table(bank, "buzz"), WaveTable(256, -0.5f));
    // The bank has no "saw", so the lookup falls through to the standard waveform. "square" is in
    // neither place and gives the error below.
    EXPECT_EQ(*resolve_table(bank, "saw"), *standard_waveform("saw", 256));
    const auto missing = resolve_table(bank, "square");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "unknown wave 'square'");
}

TEST(ResolveWaves, PulsesForDutiesAndTheFirstErrorStops) {
    Sound sound;
    // A duty above 0 selects a pulse table and the wave name isn't looked up, so "anything" causes
    // no error. The second harmonic has duty 0 and goes by its name.
    sound.harmonics = {{"anything", 1.0f, 1.0f, 0.25f}, {"triangle", 2.0f, 0.5f, 0.0f}};
    const auto tables = resolve_waves(NoWaves{}, sound);
    ASSERT_TRUE(tables);
    ASSERT_EQ(tables->size(), 2u);
    EXPECT_EQ((*tables)[0], pulse_table(0.25f, 256));
    EXPECT_EQ((*tables)[1], *standard_waveform("triangle", 256));

    // Harmonics are resolved in order, so the error names "first" although "second" is unknown
    // too. The valid sine before them doesn't hide the failure.
    sound.harmonics = {{"sine", 1.0f, 1.0f, 0.0f}, {"first", 1.0f, 1.0f, 0.0f}, {"second", 1.0f, 1.0f, 0.0f}};
    EXPECT_EQ(resolve_waves(NoWaves{}, sound).error(), UnknownWave{"first"});
}

TEST(LfoTables, OnlyForModulationsWithDepth) {
    Sound sound;
    // A new Sound has no modulation depth. That is a success with empty tables, not an error.
    auto off = lfo_tables(NoWaves{}, sound);
    ASSERT_TRUE(off);
    EXPECT_TRUE(off->vibrato.empty());
    EXPECT_TRUE(off->tremolo.empty());

    sound.vibrato = Modulation{"", 5.0f, 0.3f};
    sound.tremolo = Modulation{"hill", 2.0f, 0.5f};
    auto on = lfo_tables(NoWaves{}, sound);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->vibrato, *standard_waveform("sine", 256));
    EXPECT_EQ(on->tremolo, *standard_waveform("hill", 256));

    sound.tremolo.wave = "wobble";
    EXPECT_EQ(lfo_tables(NoWaves{}, sound).error(), UnknownWave{"wobble"});
    // With depth 0 the table is not needed, so the unknown name left in place is no longer an
    // error.
    sound.tremolo.depth = 0.0f;
    EXPECT_TRUE(lfo_tables(NoWaves{}, sound));
}

TEST(NoteVariation, FixedValuesPerSeed) {
    const struct {
        std::uint32_t seed;
        float r1;
        float r2;
    } cases[] = {
        {0, -0.21574974f, 0.57655621f},
        {1, -0.26424891f, 0.77488434f},
        {12345, 0.52887845f, -0.31114435f},
    };
    // The numbers pin the generator: any change to its arithmetic would alter how existing seeds
    // sound, even if the range below still held.
    for (const auto& c : cases) {
        const NoteVariation v = note_variation(c.seed);
        EXPECT_FLOAT_EQ(v.r1, c.r1) << c.seed;
        EXPECT_FLOAT_EQ(v.r2, c.r2) << c.seed;
    }
    for (std::uint32_t seed = 0; seed < 5000; seed += 7) {
        // The unsigned product wraps modulo 2^32, which spreads the 715 small loop values over the
        // whole seed range.
        const NoteVariation v = note_variation(seed * 2654435761u);
        EXPECT_GE(v.r1, -1.0f);
        EXPECT_LE(v.r1, 1.0f);
        EXPECT_GE(v.r2, -1.0f);
        EXPECT_LE(v.r2, 1.0f);
    }
}

}  // namespace
}  // namespace velorinth::music
