// Wave-table resolution, the fallback instrument and per-note variation.
#include "music/synth/instrument.hpp"

#include <fmt/format.h>

namespace velorinth::music {

// Prepares what a voice needs before it plays: wave tables for harmonics and modulations, a simple
// sound for a bare waveform name, and two variation numbers for a note. Table building goes
// through resolve_table, and the first unknown name stops it and is handed up to the caller as the
// error.
std::string UnknownWave::message() const {
    return fmt::format("unknown wave '{}'", name);
}

std::expected<WaveTable, UnknownWave> resolve_table(const WaveLookup& bank, std::string_view name) {
    if (const Wave* custom = bank.wave(name)) return sample_wave(custom->points, TABLE_SIZE);
    if (auto table = standard_waveform(name, TABLE_SIZE)) return std::move(*table);
    return std::unexpected(UnknownWave{std::string(name)});
}

std::expected<std::vector<WaveTable>, UnknownWave> resolve_waves(const WaveLookup& bank, const Sound& sound) {
    std::vector<WaveTable> tables;
    tables.reserve(sound.harmonics.size());
    for (const Harmonic& harmonic : sound.harmonics) {
        // A harmonic with a duty never has its wave name looked up, so an unknown name there is no
        // error.
        if (harmonic.duty > 0.0f) {
            tables.push_back(pulse_table(harmonic.duty, TABLE_SIZE));
            continue;
        }
        auto table = resolve_table(bank, harmonic.wave);
        // Tables built so far are dropped; the caller gets a full list, matching the harmonics
        // index by index, or none.
        if (!table) return std::unexpected(std::move(table.error()));
        tables.push_back(std::move(*table));
    }
    return tables;
}

namespace {

std::expected<WaveTable, UnknownWave> modulation_table(const WaveLookup& bank, const Modulation& modulation) {
    // Written as a negation so that a NaN depth also counts as off. The wave name then goes
    // unchecked.
    if (!(modulation.depth > 0.0f)) return WaveTable{};
    return resolve_table(bank, modulation.wave.empty() ? std::string_view("sine") : std::string_view(modulation.wave));
}

}  // namespace

std::expected<LfoTables, UnknownWave> lfo_tables(const WaveLookup& bank, const Sound& sound) {
    auto vibrato = modulation_table(bank, sound.vibrato);
    if (!vibrato) return std::unexpected(std::move(vibrato.error()));
    auto tremolo = modulation_table(bank, sound.tremolo);
    if (!tremolo) return std::unexpected(std::move(tremolo.error()));
    return LfoTables{std::move(*vibrato), std::move(*tremolo)};
}

std::optional<Sound> default_instrument(std::string_view name) {
    if (!is_standard_waveform(name)) return std::nullopt;
    Sound sound;
    sound.harmonics.push_back(Harmonic{std::string(name), 1.0f, 1.0f, 0.0f});
    sound.attack = Ramp{0.004f, Curve::linear()};
    // A voice runs this ramp over the last 40 ms before the note's end; with the release at 0,
    // nothing sounds after it.
    sound.decay = Ramp{0.04f, Curve::ease()};
    sound.release = Ramp{0.0f, Curve::ease()};
    sound.filter_env = Ramp{0.0f, Curve::ease()};
    sound.sustain = 1.0f;
    sound.volume = 0.4f;
    return sound;
}

namespace {

// Each step can be undone in 32 bits, so different inputs give different results. Zero maps to
// zero, hence the constant that note_variation adds first.
std::uint32_t mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x21F0AAADu;
    v ^= v >> 15;
    v *= 0x735A2D97u;
    v ^= v >> 15;
    return v;
}

float unit_to_signed(std::uint32_t h) {
    constexpr float two_to_minus_32 = 1.0f / 4294967296.0f;
    // 0 gives −1 and 2^31 gives 0; the largest values round up to 2^32 as floats and give exactly
    // 1.
    return static_cast<float>(h) * two_to_minus_32 * 2.0f - 1.0f;
}

}  // namespace

NoteVariation note_variation(std::uint32_t seed) {
    const std::uint32_t h1 = mix(seed + 0x9E3779B9u);
    // Chained from h1, so one seed fixes both numbers; the unsigned additions simply wrap.
    const std::uint32_t h2 = mix(h1 + 0x9E3779B9u);
    return NoteVariation{unit_to_signed(h1), unit_to_signed(h2)};
}

}  // namespace velorinth::music
