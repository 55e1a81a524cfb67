// Per-sample synthesis of one note.
#include "music/synth/voice.hpp"

#include <algorithm>
#include <cmath>

#include "music/synth/envelope.hpp"

namespace velorinth::music {

namespace {

constexpr float RATE = static_cast<float>(SAMPLE_RATE);

std::size_t saturating_add(std::size_t a, std::size_t b) {
    return b > LARGEST_COUNT - a ? LARGEST_COUNT : a + b;
}

}  // namespace

Voice Voice::create(const Sound& sound, float frequency, float duration_seconds) {
    Voice voice;
    voice.frequency_envelope = {WavePoint{0.0f, frequency, Curve::linear()}};
    voice.volume_envelope = {WavePoint{0.0f, 1.0f, Curve::linear()}};
    voice.sound = sound;
    voice.duration = seconds_to_samples(duration_seconds);
    voice.attack_samples = seconds_to_samples(sound.attack.seconds);
    voice.decay_samples = seconds_to_samples(sound.decay.seconds);
    voice.release_samples = seconds_to_samples(sound.release.seconds);
    voice.filter_env_samples = seconds_to_samples(sound.filter_env.seconds);
    voice.cutoff = sound.filter_cutoff;
    voice.cutoff_env = sound.filter_env_amount;
    voice.filter_env_curve = sound.filter_env.curve;
    return voice;
}

std::pair<Voice, VoiceHandle> Voice::sustained(const Sound& sound, float frequency) {
    Voice voice = create(sound, frequency, 0.0f);
    voice.duration = LARGEST_COUNT;
    voice.is_sustained = true;
    voice.controls = std::make_shared<VoiceControls>();
    voice.sustained_release_samples = std::max({voice.release_samples, voice.decay_samples, MINIMUM_SUSTAINED_RELEASE});
    VoiceHandle handle{voice.controls};
    return {std::move(voice), std::move(handle)};
}

std::optional<float> Voice::next() {
    const std::size_t s = position;

    // 1. End test.
    if (is_sustained) {
        if (!released && controls && controls->release.load(std::memory_order_relaxed)) {
            released = true;
            release_start = s;
        }
        if (released && (s > release_start ? s - release_start : 0) >= sustained_release_samples) {
            return std::nullopt;
        }
    } else if (s >= saturating_add(duration, release_samples)) {
        return std::nullopt;
    }

    const float sf = static_cast<float>(s);
    const float duration_f = static_cast<float>(duration);

    // 2. Attack level.
    float attack_level = 1.0f;
    if (s < attack_samples) attack_level = shape_curve(sound.attack.curve, sf / static_cast<float>(attack_samples));

    // 3. End level.
    float end_level = 1.0f;
    if (!is_sustained) {
        float decay_level = 1.0f;
        if (decay_samples > 0) {
            const float decay_f = static_cast<float>(decay_samples);
            const float g = decay_f - duration_f + sf;
            if (g > 0.0f) decay_level = shape_curve(sound.decay.curve, std::fmax(1.0f - g / decay_f, 0.0f));
        }
        float release_level = 1.0f;
        if (s >= duration && release_samples > 0) {
            const float into_release = static_cast<float>(s - duration);
            release_level = shape_curve(sound.release.curve,
                                        std::fmax(1.0f - into_release / static_cast<float>(release_samples), 0.0f));
        }
        end_level = decay_level * release_level;
    } else if (released) {
        const Curve curve = sound.release.seconds > 0.0f ? sound.release.curve : sound.decay.curve;
        const float since = static_cast<float>(s - release_start);
        const float length = static_cast<float>(std::max<std::size_t>(sustained_release_samples, 1));
        end_level = shape_curve(curve, std::fmax(1.0f - since / length, 0.0f));
    }

    // 4. Envelope gain; a NaN end level leaves the attack alone in charge.
    const float gain = (std::isnan(end_level) ? attack_level : std::fmin(attack_level, end_level)) * sound.sustain;

    // 5. Tremolo.
    float tremolo = 1.0f;
    if (sound.tremolo.depth > 0.0f) {
        const float w = table_sample(tremolo_table, TWO_PI * sound.tremolo.rate * sf / RATE);
        tremolo = 1.0f - sound.tremolo.depth * (0.5f * w + 0.5f);
    }

    // 6. Noise: the same generator seed for every voice keeps renders reproducible.
    float noise_value = 0.0f;
    if (sound.noise > 0.0f) {
        noise_state = noise_state * 1103515245u + 12345u;
        noise_value = static_cast<float>(noise_state >> 16) / 32768.0f - 1.0f;
    }

    // 7. Duty-sweep progress.
    float progress = 0.0f;
    if (sound.duty_sweep != 0.0f && duration != 0) progress = std::fmin(sf / duration_f, 1.0f);

    // 8. Harmonics.
    const std::size_t table_count = tables ? tables->size() : 0;
    const float steps = static_cast<float>(sound.steps);
    float sum = 0.0f;
    for (std::size_t i = 0; i < sound.harmonics.size(); ++i) {
        const Harmonic& harmonic = sound.harmonics[i];
        float x = harmonic.ratio * phase;
        if (sound.steps > 0) x = std::floor(x / TWO_PI * steps) / steps * TWO_PI;
        float value = 0.0f;
        if (sound.duty_sweep != 0.0f && harmonic.duty > 0.0f) {
            const float duty = std::clamp(harmonic.duty + sound.duty_sweep * progress, 0.0f, 1.0f);
            value = period_fraction(x) < duty ? harmonic.weight : -harmonic.weight;
        } else if (i < table_count && !(*tables)[i].empty()) {
            value = table_sample((*tables)[i], x) * harmonic.weight;
        }
        sum += value;
    }

    // 9. Signal and drive.
    float signal = sound.noise * noise_value + sum;
    if (sound.distortion > 0.0f) signal = std::tanh(signal * (sound.distortion + 1.0f));

    // 10. Output level.
    const float t = duration == 0 ? 0.0f : sf / duration_f;
    float y = tremolo * (gain * signal) * sound.volume;
    if (controls) y *= controls->gain.load(std::memory_order_relaxed);
    y *= envelope_at(volume_envelope, t);
    y *= 0.5f;

    // 11. One-pole low-pass with an opening that falls back to the cutoff.
    if (sound.filter_cutoff > 0.0f) {
        float u = 0.0f;
        if (filter_env_samples > 0) u = 1.0f - std::fmin(sf / static_cast<float>(filter_env_samples), 1.0f);
        // Every curve maps 0 to exactly 0; skipping the trigonometry once the
        // opening has closed changes no bits.
        if (u != 0.0f) u = shape_curve(filter_env_curve, u);
        const float c = std::fmax(cutoff + cutoff_env * u, 0.0f);
        if (c != last_filter_cutoff_) {
            last_filter_cutoff_ = c;
            last_filter_coefficient_ = std::exp(-TWO_PI * c / RATE);
        }
        const float a = last_filter_coefficient_;
        filter_state = (y - filter_state) * (1.0f - a) + filter_state;
        y = filter_state;
    }

    // 12. Frequency.
    float frequency = envelope_at(frequency_envelope, t);
    if (controls) frequency *= controls->pitch.load(std::memory_order_relaxed);

    // 13. Slide, vibrato and arpeggio as one semitone offset.
    float semitones = 0.0f;
    if (sound.slide_time > 0.0f) {
        semitones += std::fmax(1.0f - (sf / RATE) / sound.slide_time, 0.0f) * sound.slide_amount;
    }
    if (sound.vibrato.depth > 0.0f) {
        semitones += sound.vibrato.depth * table_sample(vibrato_table, TWO_PI * sound.vibrato.rate * sf / RATE);
    }
    if (!sound.arpeggio.empty() && sound.arpeggio_rate > 0.0f) {
        const std::size_t step = saturating_count(std::floor(sf / RATE * sound.arpeggio_rate));
        semitones += sound.arpeggio[step % sound.arpeggio.size()];
    }
    if (semitones != 0.0f) frequency = frequency * std::pow(2.0f, semitones / 12.0f);

    // 14. Advance.
    phase = phase + frequency * TWO_PI / RATE;
    position = s + 1;
    return y;
}

double Voice::total_duration() const {
    return static_cast<double>(saturating_add(duration, release_samples)) / static_cast<double>(SAMPLE_RATE);
}

Voice with_tables(Voice voice, SharedWaveTables tables) {
    voice.tables = std::move(tables);
    return voice;
}

Voice with_tables(Voice voice, std::vector<WaveTable> tables) {
    return with_tables(std::move(voice), std::make_shared<const std::vector<WaveTable>>(std::move(tables)));
}

Voice with_lfo_tables(Voice voice, WaveTable vibrato, WaveTable tremolo) {
    voice.vibrato_table = std::move(vibrato);
    voice.tremolo_table = std::move(tremolo);
    return voice;
}

}  // namespace velorinth::music
