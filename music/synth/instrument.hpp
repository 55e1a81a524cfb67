// Instruments as a voice needs them: wave tables resolved from a sound's names,
// the built-in fallback instrument, and the per-note random variation.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/song/sound.hpp"
#include "music/song/waveform.hpp"

namespace velorinth::music {

// The custom-wave lookup a sound bank offers the synthesizer. The document's
// sound bank implements it; the synthesizer needs nothing else from a bank, so
// tables can be resolved without a whole document (tests, sound cues).
struct WaveLookup {
    virtual ~WaveLookup() = default;
    // The document's first `Wave` of that exact name, or null when it has none.
    virtual const Wave* wave(std::string_view name) const = 0;
};

// A lookup with no custom waves: only the built-in waveforms resolve.
struct NoWaves final : WaveLookup {
    const Wave* wave(std::string_view) const override { return nullptr; }
};

// A harmonic or modulation named a wave that is neither custom nor built in.
struct UnknownWave {
    std::string name;
    std::string message() const;  // "unknown wave '{name}'"
    friend bool operator==(const UnknownWave&, const UnknownWave&) = default;
};

// The two modulation tables of a sound; a table is empty when its modulation is off.
struct LfoTables {
    WaveTable vibrato;
    WaveTable tremolo;
};

// A custom wave of that name (sampled to 256 entries) replaces a built-in one.
std::expected<WaveTable, UnknownWave> resolve_table(const WaveLookup& bank, std::string_view name);

// One table per harmonic, in order: pulse tables for harmonics with a duty.
std::expected<std::vector<WaveTable>, UnknownWave> resolve_waves(const WaveLookup& bank, const Sound& sound);

// Tables of the vibrato and tremolo waves ("sine" when unnamed) for modulations with depth > 0.
std::expected<LfoTables, UnknownWave> lfo_tables(const WaveLookup& bank, const Sound& sound);

// The one-harmonic sound a bare waveform name plays as when no sound has that name.
std::optional<Sound> default_instrument(std::string_view name);

// Two numbers in −1..1 derived from the seed: r1 scales the detune, r2 the volume jitter.
struct NoteVariation {
    float r1 = 0.0f;
    float r2 = 0.0f;
};
NoteVariation note_variation(std::uint32_t seed);

}  // namespace velorinth::music
