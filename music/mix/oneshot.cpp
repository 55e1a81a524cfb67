// One-shot and sustained voices built from a bank's sounds.
#include "music/mix/oneshot.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "music/song/sample_count.hpp"
#include "music/song/waveform.hpp"

namespace velorinth::music {

namespace {

using Kind = PlayerError::Kind;

// The last step of every synth voice built here. Waves are resolved before the LFO tables, and
// either failure comes back as UnknownWave carrying the name that did not resolve. The voice is
// taken by value, so on failure it is dropped and no half-equipped voice reaches the caller.
std::expected<Voice, PlayerError> with_sound_tables(const SoundBank& bank, const Sound& sound, Voice voice) {
    auto waves = resolve_waves(bank, sound);
    if (!waves) return std::unexpected(player_error(Kind::UnknownWave, waves.error().name));
    auto lfo = lfo_tables(bank, sound);
    if (!lfo) return std::unexpected(player_error(Kind::UnknownWave, lfo.error().name));
    return with_lfo_tables(with_tables(std::move(voice), std::move(*waves)), std::move(lfo->vibrato),
                           std::move(lfo->tremolo));
}

std::expected<Sound, PlayerError> synth_sound(const SoundBank& bank, std::string_view name) {
    auto sound = resolve_sound(bank, name);
    if (!sound) return sound;
    // Sample-only sounds have nothing a voice can play.
    if (sound->harmonics.empty() && sound->noise == 0.0f) {
        // Noise alone is enough to pass, as is a single harmonic. Only a sound with neither is
        // refused, under the same kind of error as a sample sound without a zone.
        return std::unexpected(player_error(Kind::UnknownSound, std::string(name)));
    }
    return sound;
}

// Seeds for both varied functions, so synth and sample one-shots draw from one sequence: 0, 1, 2
// and so on, wrapping after 2^32 calls. Relaxed order is enough because callers need distinct
// numbers and nothing else is published through it.
std::atomic<std::uint32_t> VARIATION_COUNTER{0};

}  // namespace

std::expected<Voice, PlayerError> sound_oneshot(const SoundBank& bank, std::string_view name, float pitch,
                                                float duration, std::uint32_t seed) {
    auto sound = synth_sound(bank, name);
    if (!sound) return std::unexpected(sound.error());
    const NoteVariation variation = note_variation(seed);
    const float frequency =
        REFERENCE_FREQUENCY * Tuning::ratio(Tuning::equal(12), pitch + variation.r1 * sound->detune);
    Voice voice = Voice::create(*sound, frequency, duration);
    // Replaces the envelope with a single point at time zero, which holds the jittered level. With
    // r2 = -0.5 and vol_jitter = 0.1 the level is 0.95.
    voice.volume_envelope = {{0.0f, 1.0f + variation.r2 * sound->vol_jitter, Curve::linear()}};
    return with_sound_tables(bank, *sound, std::move(voice));
}

std::expected<Voice, PlayerError> sound_oneshot_varied(const SoundBank& bank, std::string_view name, float pitch,
                                                       float duration) {
    return sound_oneshot(bank, name, pitch, duration, VARIATION_COUNTER.fetch_add(1, std::memory_order_relaxed));
}

// Takes no seed and applies neither detune nor volume jitter, so a held voice sits exactly on the
// requested pitch.
std::expected<std::pair<Voice, VoiceHandle>, PlayerError> sound_sustained(const SoundBank& bank, std::string_view name,
                                                                          float pitch) {
    auto sound = synth_sound(bank, name);
    if (!sound) return std::unexpected(sound.error());
    return voice_sustained(bank, *sound, REFERENCE_FREQUENCY * Tuning::ratio(Tuning::equal(12), pitch));
}

// The frequency is used as given, with no tuning or variation, and the sound skips the check in
// synth_sound.
std::expected<Voice, PlayerError> voice(const SoundBank& bank, const Sound& sound, float frequency, float duration) {
    return with_sound_tables(bank, sound, Voice::create(sound, frequency, duration));
}

std::expected<std::pair<Voice, VoiceHandle>, PlayerError> voice_sustained(const SoundBank& bank, const Sound& sound,
                                                                          float frequency) {
    auto [held, handle] = Voice::sustained(sound, frequency);
    auto voice = with_sound_tables(bank, sound, std::move(held));
    if (!voice) return std::unexpected(voice.error());
    return std::pair{std::move(*voice), std::move(handle)};
}

// Returns mono samples, one value per frame, resampled by linear interpolation.
std::expected<std::vector<float>, PlayerError> sample_oneshot(const SoundBank& bank, std::string_view name, float pitch,
                                                              float duration, std::uint32_t seed) {
    auto sound = resolve_sound(bank, name);
    if (!sound) return std::unexpected(sound.error());
    // The zone is used through a pointer, so `sound` has to stay alive until the path is resolved.
    const SampleZone* zone = choose_zone(*sound, pitch);
    if (!zone) return std::unexpected(player_error(Kind::UnknownSound, std::string(name)));
    // Local to the call, so it carries no samples over to the next one.
    SampleCache cache;
    auto sample = load_sample(resolve_path(bank.directory(), zone->file), cache);
    if (!sample) return std::unexpected(sample.error());
    const std::vector<float>& source = **sample;
    const NoteVariation variation = note_variation(seed);
    const Tuning twelve = Tuning::equal(12);
    // Dividing by the ratio at pitch 0 makes an undetuned pitch 0 play at rate 1.
    const float rate = Tuning::ratio(twelve, pitch + variation.r1 * sound->detune) / Tuning::ratio(twelve, 0.0f);
    std::vector<float> out;
    // Written as a negation so that a NaN rate is caught too. The result is then an empty vector,
    // not an error.
    if (!(rate > 0.0f) || source.empty()) return out;
    // A source of 1000 values lasts 500 frames at rate 2 and 2000 at rate 0.5. The minimum of 1
    // covers rates above the source's length.
    std::size_t frames = std::max<std::size_t>(saturating_count(std::floor(static_cast<float>(source.size()) / rate)), 1);
    // A duration can only shorten the sample; zero or less plays it whole.
    if (duration > 0.0f) frames = std::min(frames, seconds_to_samples(duration));
    const float gain = sound->volume * (1.0f + variation.r2 * sound->vol_jitter);
    out.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float p = static_cast<float>(i) * rate;
        // Rounding in the float product can land past the end, hence the clamp. On the last value
        // `next` equals source[a], so the fraction no longer matters.
        const std::size_t a = std::min(saturating_count(std::floor(p)), source.size() - 1);
        const float next = a + 1 < source.size() ? source[a + 1] : source[a];
        out[i] = (source[a] + (next - source[a]) * (p - static_cast<float>(a))) * gain;
    }
    return out;
}

std::expected<std::vector<float>, PlayerError> sample_oneshot_varied(const SoundBank& bank, std::string_view name,
                                                                     float pitch, float duration) {
    return sample_oneshot(bank, name, pitch, duration, VARIATION_COUNTER.fetch_add(1, std::memory_order_relaxed));
}

std::expected<std::vector<float>, PlayerError> wave_oscillator(const SoundBank& bank, std::string_view wave,
                                                               float frequency, float duration) {
    auto table = resolve_table(bank, wave);
    if (!table) return std::unexpected(player_error(Kind::UnknownWave, table.error().name));
    const std::size_t n = seconds_to_samples(duration);
    std::vector<float> out(n, 0.0f);
    // An empty table gives silence of the full length.
    if (table->empty()) return out;
    // At most half the length, so the two ramps never overlap: 100 samples fade over 50, 1000 over
    // 220. A single sample gets 0, which the loop treats as no fade, avoiding a division by zero.
    const float fade = static_cast<float>(std::min<std::size_t>(n / 2, 220));
    float p = 0.0f;
    const float step = frequency / static_cast<float>(SAMPLE_RATE);
    for (std::size_t j = 0; j < n; ++j) {
        const float ramp =
            fade > 0.0f ? std::min({static_cast<float>(j) / fade, static_cast<float>(n - j) / fade, 1.0f}) : 1.0f;
        out[j] = table_sample(*table, 2.0f * std::numbers::pi_v<float> * p) * ramp;
        p += step;
        // Keeps the phase, counted in cycles, to its fraction, so a long tone does not lose float
        // precision as it runs.
        p -= std::floor(p);
    }
    return out;
}

}  // namespace velorinth::music
