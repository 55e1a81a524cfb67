// The instrument model: curves, point lists, ramps, harmonics, modulations,
// sample zones, custom waves, tunings and the `Sound` record that the track
// parser fills in and the synthesizer plays.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velorinth::music {

inline constexpr std::uint32_t SAMPLE_RATE = 44'100;
inline constexpr std::size_t TABLE_SIZE = 256;
inline constexpr float REFERENCE_FREQUENCY = 440.0f;

// Shape of a ramp or of one segment of a point list. Text names: "linear",
// "ease-in", "ease-out", "ease" (both flags).
struct Curve {
    bool ease_in = true;
    bool ease_out = true;

    static constexpr Curve linear() { return {false, false}; }
    static constexpr Curve ease() { return {true, true}; }
    static constexpr Curve ease_in_only() { return {true, false}; }
    static constexpr Curve ease_out_only() { return {false, true}; }
    friend bool operator==(const Curve&, const Curve&) = default;
};

// One point of a point list; `curve` shapes the segment that starts here.
struct WavePoint {
    float x = 0.0f;
    float y = 0.0f;
    Curve curve{};
    friend bool operator==(const WavePoint&, const WavePoint&) = default;
};

struct Ramp {
    float seconds = 0.0f;
    Curve curve{};
    friend bool operator==(const Ramp&, const Ramp&) = default;
};

// One wave line of a sound. A duty above 0 makes it a pulse wave whatever `wave` says.
struct Harmonic {
    std::string wave;
    float ratio = 1.0f;
    float weight = 0.0f;
    float duty = 0.0f;
    friend bool operator==(const Harmonic&, const Harmonic&) = default;
};

// Vibrato (depth in semitones) or tremolo (depth as a 0..1 fraction).
// An empty wave plays as "sine"; depth 0 switches the modulation off.
struct Modulation {
    std::string wave;
    float rate = 0.0f;
    float depth = 0.0f;
    friend bool operator==(const Modulation&, const Modulation&) = default;
};

// A sample file played over an inclusive pitch range.
struct SampleZone {
    std::string file;
    float low = -std::numeric_limits<float>::infinity();
    float high = std::numeric_limits<float>::infinity();

    static SampleZone full_range(std::string file) { return {std::move(file)}; }
    bool covers_all() const {
        return low == -std::numeric_limits<float>::infinity() && high == std::numeric_limits<float>::infinity();
    }
    friend bool operator==(const SampleZone&, const SampleZone&) = default;
};

// One parameter of a singing-voice preset ("formant-shift", "tilt", "breathiness", "vibrato").
struct VoiceOverride {
    std::string name;
    float value = 0.0f;
    friend bool operator==(const VoiceOverride&, const VoiceOverride&) = default;
};

// One instrument. Fields in the order the format documents them.
struct Sound {
    std::vector<Harmonic> harmonics;
    Modulation vibrato;
    Modulation tremolo;
    std::vector<SampleZone> samples;
    std::vector<float> arpeggio;
    float arpeggio_rate = 0.0f;
    std::string voice;
    std::vector<VoiceOverride> voice_overrides;
    Ramp attack;
    Ramp decay;
    Ramp release;
    Ramp filter_env;
    float slide_amount = 0.0f;
    float slide_time = 0.0f;
    std::uint32_t ensemble = 0;
    float distortion = 0.0f;
    float sustain = 1.0f;
    float noise = 0.0f;
    float volume = 1.0f;
    std::uint32_t steps = 0;
    float detune = 0.0f;
    float vol_jitter = 0.0f;
    float filter_cutoff = 0.0f;
    float filter_env_amount = 0.0f;
    float duty_sweep = 0.0f;

    // Preset instruments of the engine's programming interface (not used by the game).
    static Sound guitar();
    static Sound bass();
    static Sound bass_dirty();
    static Sound chiptune();

    friend bool operator==(const Sound&, const Sound&) = default;
};

// A custom waveform drawn as points with x in 0..1, non-decreasing.
struct Wave {
    std::string name;
    std::vector<WavePoint> points;
    friend bool operator==(const Wave&, const Wave&) = default;
};

// Pitch steps to frequency ratios. The default is twelve-step equal temperament.
struct Tuning {
    std::vector<float> ratios;  // ratio of each step within one period; the first is 1
    float period = 2.0f;        // ratio of one period (2.0 for an octave)

    static Tuning equal(std::uint32_t steps);
    static Tuning from_ratios(std::vector<float> ratios, float period);
    // Frequency ratio of `step` (fractional and negative steps allowed).
    static float ratio(const Tuning& tuning, float step);
    friend bool operator==(const Tuning&, const Tuning&) = default;
};

}  // namespace velorinth::music
