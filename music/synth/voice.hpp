// A `Voice` plays one note of one `Sound` as mono samples at 44,100 Hz: one-shot
// notes for rendered layers and sound cues, sustained notes held by a
// `VoiceHandle` until released. `next` follows a fixed order of 32-bit float
// operations so that a note renders to the same bits everywhere.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "music/song/sample_count.hpp"
#include "music/song/sound.hpp"
#include "music/song/waveform.hpp"

namespace velorinth::music {

// The three cells a sustained voice shares with its controller. Stores and
// loads are relaxed: a change only has to show up on one of the next samples.
struct VoiceControls {
    std::atomic<bool> release{false};
    std::atomic<float> pitch{1.0f};
    std::atomic<float> gain{1.0f};
};

// Wave tables of one sound, built once and shared read-only by all its voices.
using SharedWaveTables = std::shared_ptr<const std::vector<WaveTable>>;

// The controlling side of a sustained voice; safe to use from another thread.
struct VoiceHandle {
    std::shared_ptr<VoiceControls> controls;

    void release() const { controls->release.store(true, std::memory_order_relaxed); }
    void set_gain(float gain) const { controls->gain.store(gain, std::memory_order_relaxed); }
    void set_pitch(float ratio) const { controls->pitch.store(ratio, std::memory_order_relaxed); }
};

// Shortest fade after a sustained voice is let go (15 ms), so a release never clicks.
inline constexpr std::size_t MINIMUM_SUSTAINED_RELEASE = 662;

struct Voice;

namespace lanes {
struct Kernels;
}

// What every note of one sound computes alike, remembered once for all of them: the
// parts of a sample that depend on the sample index alone (or, for the end fades, on
// the distance from the note's end), each from the same expression `Voice::next`
// evaluates. A layer builds them once per sound; its voices then look values up where
// they would otherwise spend a cosine, a power or a table lookup per sample. Each list
// covers a prefix of its index; beyond it the voice computes the value itself.
struct SoundCurves {
    std::vector<float> attack;   // by sample index, below the attack's sample count
    std::vector<float> decay;    // by how far into the decay fade (g of the end level), from 0
    std::vector<float> release;  // by samples past the written end
    std::vector<float> tremolo;  // by sample index: the tremolo gain
    std::vector<float> pitch;    // by sample index: 2^(m/12) for slide, vibrato and arpeggio
    std::vector<float> filter;   // by sample index, while the filter envelope opens: its coefficient
};

struct Voice {
    bool released = false;
    std::size_t release_start = 0;
    std::vector<WavePoint> frequency_envelope;  // x: fraction of the note, y: Hz
    std::vector<WavePoint> volume_envelope;     // x: fraction of the note, y: gain
    Sound sound;
    SharedWaveTables tables;  // one per harmonic; may be shorter than the harmonic list
    WaveTable vibrato_table;
    WaveTable tremolo_table;
    std::size_t duration = 0;  // samples; LARGEST_COUNT for a sustained voice
    std::size_t position = 0;
    std::size_t attack_samples = 0;
    std::size_t decay_samples = 0;
    std::size_t release_samples = 0;
    // Release flag, pitch and gain multipliers in one shared block; null for one-shot voices.
    std::shared_ptr<VoiceControls> controls;
    std::size_t sustained_release_samples = 0;
    std::size_t filter_env_samples = 0;
    std::uint32_t sample_rate = SAMPLE_RATE;
    float phase = 0.0f;  // radians, never wrapped: harmonics scale it by non-integer ratios
    std::uint32_t noise_state = 0x12345678;
    float filter_state = 0.0f;
    float cutoff = 0.0f;
    float cutoff_env = 0.0f;
    Curve filter_env_curve{};
    bool is_sustained = false;
    // Values shared by every voice of this sound; null computes them all here.
    std::shared_ptr<const SoundCurves> curves;
    // The volume envelope's value at each sample, shared by the voices whose envelope
    // and length are the same (notes of one shape); null reads the envelope.
    std::shared_ptr<const std::vector<float>> volume_curve;

    // A one-shot note of `duration_seconds` at a constant `frequency` and gain 1.
    static Voice create(const Sound& sound, float frequency, float duration_seconds);
    // A note held until its handle releases it.
    static std::pair<Voice, VoiceHandle> sustained(const Sound& sound, float frequency);

    // The next mono sample, or none once the voice has finished (and from then on).
    std::optional<float> next();

    // Writes the next samples into `out`, the same ones `next` would give one by one;
    // returns how many there were (fewer than out.size() once the voice has finished).
    std::size_t render(std::span<float> out);

    // Seconds of a one-shot voice including its release tail; meaningless when sustained.
    double total_duration() const;

    static constexpr std::uint16_t CHANNELS = 1;

  private:
    friend std::shared_ptr<const SoundCurves> sound_curves(const Voice& voice, std::size_t length);

    struct SamplePlan;
    SamplePlan plan() const;
    // Step 1, the end test of the sample at `position`; a held voice takes its release here.
    bool finished();
    // Steps 2 to 14 of one sample at index s (the end test has passed).
    float synthesize(std::size_t s, const SamplePlan& plan);
    float envelope_gain(std::size_t s, float sf, float duration_f, const SamplePlan& plan) const;
    float harmonics_sum(float sf, float duration_f) const;
    float attack_level(std::size_t s) const;
    float decay_level(float g) const;
    float release_level(std::size_t into_release) const;
    float tremolo_gain(float sf) const;
    float pitch_factor(float sf) const;
    float filter_coefficient(float sf);

    // The lists a block's lanes read: steps 2, 3 and 5 and the volume envelope of step 10.
    struct BlockLevels {
        float* attack;
        float* decay;
        float* release;
        float* tremolo;
        float* envelope;
    };
    void block_levels(std::size_t s0, std::size_t count, const SamplePlan& plan, BlockLevels& levels);
    void block_phases(std::size_t s0, std::size_t count, const SamplePlan& plan, const lanes::Kernels& kernels,
                      float* phases);
    // The next `count` samples (at most a block) of a one-shot voice whose plan takes blocks.
    void render_block(float* out, std::size_t count, const SamplePlan& plan);

    // The filter coefficient depends only on the cutoff; remembering the last
    // pair saves an exp per sample once the filter envelope has settled.
    float last_filter_cutoff_ = -1.0f;
    float last_filter_coefficient_ = 0.0f;
    // Where the last envelope lookups ended: t only grows, so each list is walked once.
    std::size_t volume_cursor_ = 0;
    std::size_t frequency_cursor_ = 0;
};

// The curves of the voice's sound over its first `length` samples (its tables and
// sample counts as set on `voice`), for every voice of that sound to share.
std::shared_ptr<const SoundCurves> sound_curves(const Voice& voice, std::size_t length);
// The voice's volume envelope over its first `length` samples, for every voice with
// the same envelope and length to share.
std::shared_ptr<const std::vector<float>> volume_curve(const Voice& voice, std::size_t length);

Voice with_tables(Voice voice, SharedWaveTables tables);
Voice with_tables(Voice voice, std::vector<WaveTable> tables);
Voice with_lfo_tables(Voice voice, WaveTable vibrato, WaveTable tremolo);

}  // namespace velorinth::music
