// The voice's sample computation written out once more, plainly and step by step
// as the synthesizer documents it, with library calls where the engine takes
// shortcuts: the oracle that the engine's faster paths must match bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "music/synth/envelope.hpp"
#include "music/synth/voice.hpp"

namespace velorinth::music::testing {

inline float reference_table_sample(std::span<const float> table, float x) {
    if (table.empty()) return 0.0f;
    float p = std::fmod(x, TWO_PI);
    // fmod keeps the sign of x, so a negative phase needs one period added to land in the table's
    // range.
    if (p < 0.0f) p += TWO_PI;
    const std::size_t n = table.size();
    const float c = static_cast<float>(n) * p / TWO_PI;
    // For a tiny negative x the addition above can round to a full period, making c equal to n.
    // The limit keeps the index inside the table, and the fraction of 1 then yields the first
    // entry.
    const std::size_t i = std::min(n - 1, saturating_count(std::floor(c)));
    // The last entry blends into the first, since the table is one period. With 4 entries, c = 3.5
    // lies halfway between entries 3 and 0.
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    return table[i] + (table[j] - table[i]) * (c - static_cast<float>(i));
}

// Every sample of a one-shot voice, from its current state to its end.
inline std::vector<float> reference_samples(Voice voice) {
    constexpr float RATE = static_cast<float>(SAMPLE_RATE);
    std::vector<float> out;
    // This refers to the function's own copy of the voice. Phase, noise and filter state advance
    // on that copy, and the caller's voice stays as it was.
    const Sound& sound = voice.sound;
    for (std::size_t s = voice.position; s < voice.duration + voice.release_samples; ++s) {
        const float sf = static_cast<float>(s);
        const float duration_f = static_cast<float>(voice.duration);

        float attack_level = 1.0f;
        if (s < voice.attack_samples) {
            // s below attack_samples implies that the count isn't zero, so the division is safe
            // from a zero divisor.
            attack_level = shape_curve(sound.attack.curve, sf / static_cast<float>(voice.attack_samples));
        }
        float decay_level = 1.0f;
        if (voice.decay_samples > 0) {
            const float decay_f = static_cast<float>(voice.decay_samples);
            // The decay fills the last decay_samples of the duration, and g counts the samples
            // into it. With duration 100 and decay 20, s = 90 gives g = 10 and a curve input of
            // 0.5. A decay longer than the duration starts part of the way down.
            const float g = decay_f - duration_f + sf;
            if (g > 0.0f) decay_level = shape_curve(sound.decay.curve, std::fmax(1.0f - g / decay_f, 0.0f));
        }
        float release_level = 1.0f;
        if (s >= voice.duration && voice.release_samples > 0) {
            const float into_release = static_cast<float>(s - voice.duration);
            release_level = shape_curve(
                sound.release.curve, std::fmax(1.0f - into_release / static_cast<float>(voice.release_samples), 0.0f));
        }
        const float end_level = decay_level * release_level;
        // The lower of the attack and end levels applies, not their product. A NaN end level is
        // ignored in favour of the attack.
        const float gain = (std::isnan(end_level) ? attack_level : std::fmin(attack_level, end_level)) * sound.sustain;

        float tremolo = 1.0f;
        if (sound.tremolo.depth > 0.0f) {
            const float w = reference_table_sample(voice.tremolo_table, TWO_PI * sound.tremolo.rate * sf / RATE);
            // The table value from -1 to 1 maps to 0 to 1, so the gain runs between 1 and 1 -
            // depth.
            tremolo = 1.0f - sound.tremolo.depth * (0.5f * w + 0.5f);
        }

        float noise_value = 0.0f;
        if (sound.noise > 0.0f) {
            // The generator steps once per sample and only when noise is on. Its upper 16 bits, 0
            // to 65535, map to -1 up to just below 1.
            voice.noise_state = voice.noise_state * 1103515245u + 12345u;
            noise_value = static_cast<float>(voice.noise_state >> 16) / 32768.0f - 1.0f;
        }

        float progress = 0.0f;
        if (sound.duty_sweep != 0.0f && voice.duration != 0) progress = std::fmin(sf / duration_f, 1.0f);

        const std::size_t table_count = voice.tables ? voice.tables->size() : 0;
        const float steps = static_cast<float>(sound.steps);
        float sum = 0.0f;
        for (std::size_t i = 0; i < sound.harmonics.size(); ++i) {
            const Harmonic& harmonic = sound.harmonics[i];
            float x = harmonic.ratio * voice.phase;
            // The phase is held at the start of each of `steps` equal parts of the period. With 4
            // steps, 0.3 of a period becomes floor(1.2) / 4 = 0.25.
            if (sound.steps > 0) x = std::floor(x / TWO_PI * steps) / steps * TWO_PI;
            float value = 0.0f;
            if (sound.duty_sweep != 0.0f && harmonic.duty > 0.0f) {
                // The width changes from sample to sample, so the pulse is computed directly
                // instead of read from a table. Duty 0.25 with sweep 0.5 is 0.5 at half progress.
                const float duty = std::clamp(harmonic.duty + sound.duty_sweep * progress, 0.0f, 1.0f);
                value = period_fraction(x) < duty ? harmonic.weight : -harmonic.weight;
            } else if (i < table_count && !(*voice.tables)[i].empty()) {
                value = reference_table_sample((*voice.tables)[i], x) * harmonic.weight;
            }
            sum += value;
        }

        float signal = sound.noise * noise_value + sum;
        if (sound.distortion > 0.0f) signal = std::tanh(signal * (sound.distortion + 1.0f));

        const float t = voice.duration == 0 ? 0.0f : sf / duration_f;
        // The grouping matters: float products round differently in another order, and the results
        // are compared bit for bit.
        float y = tremolo * (gain * signal) * sound.volume;
        y *= envelope_at(voice.volume_envelope, t);
        y *= 0.5f;

        if (sound.filter_cutoff > 0.0f) {
            float u = 0.0f;
            if (voice.filter_env_samples > 0) {
                u = 1.0f - std::fmin(sf / static_cast<float>(voice.filter_env_samples), 1.0f);
            }
            u = shape_curve(voice.filter_env_curve, u);
            // The envelope moves the cutoff from its raised start back to its base. Held at 0 or
            // above, the cutoff keeps a at 1 or below, so the filter can't grow.
            const float c = std::fmax(voice.cutoff + voice.cutoff_env * u, 0.0f);
            const float a = std::exp(-TWO_PI * c / RATE);
            voice.filter_state = (y - voice.filter_state) * (1.0f - a) + voice.filter_state;
            y = voice.filter_state;
        }

        float frequency = envelope_at(voice.frequency_envelope, t);
        float semitones = 0.0f;
        if (sound.slide_time > 0.0f) {
            // The slide fades linearly to zero: an amount of 12 over 0.1 s is still 6 semitones at
            // 0.05 s.
            semitones += std::fmax(1.0f - (sf / RATE) / sound.slide_time, 0.0f) * sound.slide_amount;
        }
        if (sound.vibrato.depth > 0.0f) {
            semitones += sound.vibrato.depth *
                         reference_table_sample(voice.vibrato_table, TWO_PI * sound.vibrato.rate * sf / RATE);
        }
        if (!sound.arpeggio.empty() && sound.arpeggio_rate > 0.0f) {
            const std::size_t step = saturating_count(std::floor(sf / RATE * sound.arpeggio_rate));
            semitones += sound.arpeggio[step % sound.arpeggio.size()];
        }
        // Skipping the zero case keeps the frequency's exact bits. An offset of 12 doubles it.
        if (semitones != 0.0f) frequency = frequency * std::pow(2.0f, semitones / 12.0f);

        // The phase moves after the sample is computed, so the first sample uses the stored phase.
        // It isn't wrapped here; the table lookup does that.
        voice.phase = voice.phase + frequency * TWO_PI / RATE;
        out.push_back(y);
    }
    return out;
}

}  // namespace velorinth::music::testing
