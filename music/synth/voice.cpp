// Per-sample synthesis of one note.
#include "music/synth/voice.hpp"

#include <algorithm>
#include <cmath>

#include "music/mix/heap.hpp"
#include "music/synth/envelope.hpp"
#include "music/synth/lanes.hpp"

namespace velorinth::music {

namespace {

constexpr float RATE = static_cast<float>(SAMPLE_RATE);

// Samples a one-shot voice makes at a time: its block lists (a few kilobytes) stay in
// the first-level cache.
constexpr std::size_t BLOCK = 256;
// Below 2^23 samples the decay's g = decay − duration + s is a whole float for every
// count involved, and blocks find their place in the decay list by integer sums.
constexpr std::size_t EXACT_COUNT_LIMIT = std::size_t{1} << 23;
// Tables the lanes read are indexed by 32-bit integers (the game's have 256 entries).
constexpr std::size_t BLOCK_TABLE_LIMIT = std::size_t{1} << 24;

bool has_pitch_modulation(const Sound& sound) {
    return sound.slide_time > 0.0f || sound.vibrato.depth > 0.0f ||
           (!sound.arpeggio.empty() && sound.arpeggio_rate > 0.0f);
}

// The float static_cast gives a count, through the signed conversion (one
// instruction, the unsigned one takes several) wherever the count allows it.
float count_float(std::size_t count) {
    constexpr std::size_t SIGNED_LIMIT = static_cast<std::size_t>(INT64_MAX);
    return count <= SIGNED_LIMIT ? static_cast<float>(static_cast<std::int64_t>(count)) : static_cast<float>(count);
}

std::size_t saturating_add(std::size_t a, std::size_t b) {
    return b > LARGEST_COUNT - a ? LARGEST_COUNT : a + b;
}

// std::fmin and std::fmax are library calls here. These give the same bits and
// leave only signed zeros and NaNs, where the library's answer is the rule, to it.
float same_as_fmin(float a, float b) {
    if (a < b) return a;
    if (b < a) return b;
    if (a == b && a != 0.0f) return a;
    return std::fmin(a, b);
}

float same_as_fmax(float a, float b) {
    if (a > b) return a;
    if (b > a) return b;
    if (a == b && a != 0.0f) return a;
    return std::fmax(a, b);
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

// What every sample of a block reads: which steps apply, the values that cannot
// change during the note, and plain views of the voice's tables and shared curves.
// It is made afresh for each block: a voice may be copied or moved between blocks,
// and nothing here may point into one that has moved.
struct Voice::SamplePlan {
    // A harmonic that plays through its table (an empty one adds 0).
    using Oscillator = lanes::Oscillator;
    static constexpr std::size_t MAX_OSCILLATORS = 16;

    std::span<const float> attack, decay, release, tremolo, pitch, filter;  // shared curves
    std::span<const float> volume;                                          // the shared volume curve
    bool tremolo_on = false;
    bool noise_on = false;
    bool distortion_on = false;
    bool filter_on = false;
    bool pitch_on = false;
    // The harmonics as oscillators, when none needs stepping or a duty sweep.
    bool oscillators_only = false;
    // A one-shot voice of oscillators whose counts keep its levels' indices exact in
    // floats renders a block at a time (`render_block`).
    bool in_blocks = false;
    std::size_t oscillator_count = 0;
    Oscillator oscillators[MAX_OSCILLATORS];
    // A single-point envelope is its one value whatever t is.
    std::optional<float> constant_volume;
    std::optional<float> constant_frequency;
    // The phase step of a voice whose frequency never changes, worked out once.
    std::optional<float> constant_step;
};

Voice::SamplePlan Voice::plan() const {
    SamplePlan plan;
    if (const SoundCurves* shared = curves.get()) {
        plan.attack = shared->attack;
        plan.decay = shared->decay;
        plan.release = shared->release;
        plan.tremolo = shared->tremolo;
        plan.pitch = shared->pitch;
        plan.filter = shared->filter;
    }
    if (volume_curve) plan.volume = *volume_curve;
    plan.tremolo_on = sound.tremolo.depth > 0.0f;
    plan.noise_on = sound.noise > 0.0f;
    plan.distortion_on = sound.distortion > 0.0f;
    plan.filter_on = sound.filter_cutoff > 0.0f;
    plan.pitch_on = has_pitch_modulation(sound);
    const std::size_t table_count = tables ? tables->size() : 0;
    plan.oscillators_only = sound.steps == 0 && sound.harmonics.size() <= SamplePlan::MAX_OSCILLATORS;
    for (std::size_t i = 0; plan.oscillators_only && i < sound.harmonics.size(); ++i) {
        const Harmonic& harmonic = sound.harmonics[i];
        if (sound.duty_sweep != 0.0f && harmonic.duty > 0.0f) plan.oscillators_only = false;
        SamplePlan::Oscillator& oscillator = plan.oscillators[i];
        if (i < table_count) {
            const WaveTable& table = (*tables)[i];
            // The lanes index tables in 32-bit integers.
            if (table.size() > BLOCK_TABLE_LIMIT) plan.oscillators_only = false;
            oscillator.table = table.data();
            oscillator.size = static_cast<std::uint32_t>(std::min(table.size(), BLOCK_TABLE_LIMIT));
        }
        oscillator.ratio = harmonic.ratio;
        oscillator.weight = harmonic.weight;
    }
    plan.oscillator_count = sound.harmonics.size();
    if (volume_envelope.size() == 1) plan.constant_volume = volume_envelope.front().y;
    if (frequency_envelope.size() == 1) plan.constant_frequency = frequency_envelope.front().y;
    if (plan.constant_frequency && !plan.pitch_on && !controls) {
        plan.constant_step = *plan.constant_frequency * TWO_PI / RATE;
    }
    plan.in_blocks = plan.oscillators_only && !is_sustained && !controls &&
                     saturating_add(duration, release_samples) < EXACT_COUNT_LIMIT && decay_samples < EXACT_COUNT_LIMIT;
    return plan;
}

// The level stages of steps 2 and 3, each a function of the sample index or of the
// distance from the note's end only, so that `SoundCurves` can remember them.

float Voice::attack_level(std::size_t s) const {
    return shape_curve(sound.attack.curve, static_cast<float>(s) / static_cast<float>(attack_samples));
}

float Voice::decay_level(float g) const {
    const float decay_f = static_cast<float>(decay_samples);
    return shape_curve(sound.decay.curve, same_as_fmax(1.0f - g / decay_f, 0.0f));
}

float Voice::release_level(std::size_t into_release) const {
    const float into = static_cast<float>(into_release);
    return shape_curve(sound.release.curve, same_as_fmax(1.0f - into / static_cast<float>(release_samples), 0.0f));
}

[[gnu::always_inline]] inline float Voice::envelope_gain(std::size_t s, float sf, float duration_f,
                                                         const SamplePlan& plan) const {
    // 2. Attack level.
    float attack = 1.0f;
    if (s < attack_samples) attack = s < plan.attack.size() ? plan.attack[s] : attack_level(s);

    // 3. End level.
    float end_level = 1.0f;
    if (!is_sustained) {
        float decay = 1.0f;
        if (decay_samples > 0) {
            const float g = count_float(decay_samples) - duration_f + sf;
            if (g > 0.0f) {
                // Remembered by g's value, a whole number whenever the counts are below
                // 2^24: the list was filled from the same floats.
                const bool whole =
                    g < static_cast<float>(plan.decay.size()) && static_cast<float>(static_cast<std::int32_t>(g)) == g;
                decay = whole ? plan.decay[static_cast<std::size_t>(g)] : decay_level(g);
            }
        }
        float release = 1.0f;
        if (s >= duration && release_samples > 0) {
            const std::size_t into = s - duration;
            release = into < plan.release.size() ? plan.release[into] : release_level(into);
        }
        end_level = decay * release;
    } else if (released) {
        const Curve curve = sound.release.seconds > 0.0f ? sound.release.curve : sound.decay.curve;
        const float since = static_cast<float>(s - release_start);
        const float length = static_cast<float>(std::max<std::size_t>(sustained_release_samples, 1));
        end_level = shape_curve(curve, same_as_fmax(1.0f - since / length, 0.0f));
    }

    // 4. Envelope gain; a NaN end level leaves the attack alone in charge.
    return (std::isnan(end_level) ? attack : same_as_fmin(attack, end_level)) * sound.sustain;
}

float Voice::tremolo_gain(float sf) const {
    const float w = table_sample(tremolo_table, TWO_PI * sound.tremolo.rate * sf / RATE);
    return 1.0f - sound.tremolo.depth * (0.5f * w + 0.5f);
}

float Voice::harmonics_sum(float sf, float duration_f) const {
    // 7. Duty-sweep progress.
    float progress = 0.0f;
    if (sound.duty_sweep != 0.0f && duration != 0) progress = same_as_fmin(sf / duration_f, 1.0f);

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
    return sum;
}

float Voice::pitch_factor(float sf) const {
    float semitones = 0.0f;
    if (sound.slide_time > 0.0f) {
        semitones += same_as_fmax(1.0f - (sf / RATE) / sound.slide_time, 0.0f) * sound.slide_amount;
    }
    if (sound.vibrato.depth > 0.0f) {
        semitones += sound.vibrato.depth * table_sample(vibrato_table, TWO_PI * sound.vibrato.rate * sf / RATE);
    }
    if (!sound.arpeggio.empty() && sound.arpeggio_rate > 0.0f) {
        const std::size_t step = saturating_count(std::floor(sf / RATE * sound.arpeggio_rate));
        semitones += sound.arpeggio[step % sound.arpeggio.size()];
    }
    // Multiplying by an exact 1 changes no frequency, so "no offset" is remembered as 1.
    return semitones != 0.0f ? std::pow(2.0f, semitones / 12.0f) : 1.0f;
}

float Voice::filter_coefficient(float sf) {
    float u = 0.0f;
    if (filter_env_samples > 0) u = 1.0f - same_as_fmin(sf / static_cast<float>(filter_env_samples), 1.0f);
    // Every curve maps 0 to exactly 0; skipping the trigonometry once the
    // opening has closed changes no bits.
    if (u != 0.0f) u = shape_curve(filter_env_curve, u);
    const float c = same_as_fmax(cutoff + cutoff_env * u, 0.0f);
    if (c != last_filter_cutoff_) {
        last_filter_cutoff_ = c;
        last_filter_coefficient_ = std::exp(-TWO_PI * c / RATE);
    }
    return last_filter_coefficient_;
}

// Inlined into the loops of `next` and `render`, where the plan's fields can stay in
// registers for the whole block.
[[gnu::always_inline]] inline float Voice::synthesize(std::size_t s, const SamplePlan& plan) {
    const float sf = count_float(s);
    const float duration_f = count_float(duration);

    // 2.-4. Attack, end level and envelope gain.
    const float gain = envelope_gain(s, sf, duration_f, plan);

    // 5. Tremolo.
    float tremolo = 1.0f;
    if (plan.tremolo_on) tremolo = s < plan.tremolo.size() ? plan.tremolo[s] : tremolo_gain(sf);

    // 6. Noise: the same generator seed for every voice keeps renders reproducible.
    float noise_value = 0.0f;
    if (plan.noise_on) {
        noise_state = noise_state * 1103515245u + 12345u;
        noise_value = static_cast<float>(noise_state >> 16) / 32768.0f - 1.0f;
    }

    // 7.-8. Harmonics; plain table oscillators sum the same values in the same order.
    float sum = 0.0f;
    if (plan.oscillators_only) {
        for (std::size_t i = 0; i < plan.oscillator_count; ++i) {
            const SamplePlan::Oscillator& oscillator = plan.oscillators[i];
            const std::span<const float> table(oscillator.table, oscillator.size);
            const float value =
                table.empty() ? 0.0f : table_sample(table, oscillator.ratio * phase) * oscillator.weight;
            sum += value;
        }
    } else {
        sum = harmonics_sum(sf, duration_f);
    }

    // 9. Signal and drive.
    float signal = sound.noise * noise_value + sum;
    if (plan.distortion_on) signal = std::tanh(signal * (sound.distortion + 1.0f));

    // 10. Output level.
    const float t = duration == 0 || (plan.constant_volume && plan.constant_frequency) ? 0.0f : sf / duration_f;
    float y = tremolo * (gain * signal) * sound.volume;
    if (controls) y *= controls->gain.load(std::memory_order_relaxed);
    if (plan.constant_volume) {
        y *= *plan.constant_volume;
    } else {
        y *= s < plan.volume.size() ? plan.volume[s] : envelope_at(volume_envelope, t, volume_cursor_);
    }
    y *= 0.5f;

    // 11. One-pole low-pass with an opening that falls back to the cutoff.
    if (plan.filter_on) {
        const float a = s < plan.filter.size() ? plan.filter[s] : filter_coefficient(sf);
        filter_state = (y - filter_state) * (1.0f - a) + filter_state;
        y = filter_state;
    }

    if (plan.constant_step) {
        // 12.-14. with a frequency that never changes.
        phase = phase + *plan.constant_step;
        return y;
    }

    // 12. Frequency.
    float frequency =
        plan.constant_frequency ? *plan.constant_frequency : envelope_at(frequency_envelope, t, frequency_cursor_);
    if (controls) frequency *= controls->pitch.load(std::memory_order_relaxed);

    // 13. Slide, vibrato and arpeggio as one semitone offset.
    if (plan.pitch_on) {
        const float factor = s < plan.pitch.size() ? plan.pitch[s] : pitch_factor(sf);
        if (factor != 1.0f) frequency = frequency * factor;
    }

    // 14. Advance.
    phase = phase + frequency * TWO_PI / RATE;
    return y;
}

bool Voice::finished() {
    const std::size_t s = position;
    if (!is_sustained) return s >= saturating_add(duration, release_samples);
    if (!released && controls && controls->release.load(std::memory_order_relaxed)) {
        released = true;
        release_start = s;
    }
    return released && (s > release_start ? s - release_start : 0) >= sustained_release_samples;
}

std::optional<float> Voice::next() {
    // 1. End test.
    if (finished()) return std::nullopt;
    const float y = synthesize(position, plan());
    ++position;
    return y;
}

namespace {

// out[k] = list[first + k] for the k in [0, count) where first + k is inside the list;
// returns how many that was (the list is a prefix of its index).
std::size_t copy_listed(std::span<const float> list, std::size_t first, std::size_t count, float* out) {
    const std::size_t listed = first < list.size() ? std::min(count, list.size() - first) : 0;
    std::copy_n(list.data() + first, listed, out);
    return listed;
}

}  // namespace

void Voice::block_levels(std::size_t s0, std::size_t count, const SamplePlan& plan, BlockLevels& levels) {
    // 2. Attack level: from the list while it lasts, then computed, then 1.
    const std::size_t in_attack = s0 < attack_samples ? std::min(count, attack_samples - s0) : 0;
    for (std::size_t k = copy_listed(plan.attack, s0, in_attack, levels.attack); k < in_attack; ++k)
        levels.attack[k] = attack_level(s0 + k);
    std::fill(levels.attack + in_attack, levels.attack + count, 1.0f);

    // 3. End level. The decay's g = decay − duration + s is a whole float here (the
    // plan took blocks only for counts that keep it one), so the lanes where it is
    // above 0 start at a whole offset and read the list from g on.
    std::fill_n(levels.decay, count, 1.0f);
    if (decay_samples > 0) {
        const auto g0 = static_cast<std::int64_t>(decay_samples) - static_cast<std::int64_t>(duration) +
                        static_cast<std::int64_t>(s0);
        const std::size_t first = g0 > 0 ? 0 : std::min(count, static_cast<std::size_t>(1 - g0));
        if (first < count) {
            const auto g_first = static_cast<std::size_t>(g0 + static_cast<std::int64_t>(first));
            std::size_t k = first + copy_listed(plan.decay, g_first, count - first, levels.decay + first);
            for (; k < count; ++k)
                levels.decay[k] = decay_level(static_cast<float>(g0 + static_cast<std::int64_t>(k)));
        }
    }
    std::fill_n(levels.release, count, 1.0f);
    if (release_samples > 0) {
        const std::size_t before = s0 >= duration ? 0 : std::min(count, duration - s0);
        if (before < count) {
            const std::size_t into = s0 + before - duration;
            std::size_t k = before + copy_listed(plan.release, into, count - before, levels.release + before);
            for (; k < count; ++k)
                levels.release[k] = release_level(s0 + k - duration);
        }
    }

    // 5. Tremolo.
    if (plan.tremolo_on) {
        for (std::size_t k = copy_listed(plan.tremolo, s0, count, levels.tremolo); k < count; ++k)
            levels.tremolo[k] = tremolo_gain(count_float(s0 + k));
    }

    // 10. The volume envelope's value, at t = s / duration where the list ends.
    if (!plan.constant_volume) {
        const float duration_f = count_float(duration);
        for (std::size_t k = copy_listed(plan.volume, s0, count, levels.envelope); k < count; ++k) {
            const float t = duration == 0 ? 0.0f : count_float(s0 + k) / duration_f;
            levels.envelope[k] = envelope_at(volume_envelope, t, volume_cursor_);
        }
    }
}

void Voice::block_phases(std::size_t s0, std::size_t count, const SamplePlan& plan, const lanes::Kernels& kernels,
                         float* phases) {
    if (plan.constant_step) {
        const float step = *plan.constant_step;
        for (std::size_t k = 0; k < count; ++k) {
            phases[k] = phase;
            phase = phase + step;
        }
        return;
    }
    // 12. Frequency, from the envelope at t = s / duration unless it is one point.
    alignas(32) float frequency[BLOCK];
    if (!plan.constant_frequency) {
        const float duration_f = count_float(duration);
        for (std::size_t k = 0; k < count; ++k) {
            const float t = duration == 0 ? 0.0f : count_float(s0 + k) / duration_f;
            frequency[k] = envelope_at(frequency_envelope, t, frequency_cursor_);
        }
    }
    // 13. Slide, vibrato and arpeggio as one factor.
    alignas(32) float factor[BLOCK];
    if (plan.pitch_on) {
        for (std::size_t k = copy_listed(plan.pitch, s0, count, factor); k < count; ++k)
            factor[k] = pitch_factor(count_float(s0 + k));
    }
    // 14. Advance: each step in lanes, their running sum in order.
    alignas(32) float steps[BLOCK];
    kernels.phase_steps(plan.constant_frequency.value_or(0.0f), plan.constant_frequency ? nullptr : frequency,
                        plan.pitch_on ? factor : nullptr, count, steps);
    for (std::size_t k = 0; k < count; ++k) {
        phases[k] = phase;
        phase = phase + steps[k];
    }
}

// The samples of a one-shot voice a block at a time: what each sample computes alike
// in lanes (lanes.hpp), the phase's running sum and the filter's recurrence in order.
// Each step is the step `synthesize` takes, so the samples are the same bits.
void Voice::render_block(float* out, std::size_t count, const SamplePlan& plan) {
    const lanes::Kernels& kernels = lanes::active();
    const std::size_t s0 = position;

    // 12.-14. The phase each sample plays at (the one before its advance).
    alignas(32) float phases[BLOCK];
    block_phases(s0, count, plan, kernels, phases);

    // 2.-3., 5. and 10. Levels.
    alignas(32) float attack[BLOCK], decay[BLOCK], release[BLOCK], tremolo[BLOCK], envelope[BLOCK];
    BlockLevels levels{attack, decay, release, tremolo, envelope};
    block_levels(s0, count, plan, levels);

    // 6. Noise.
    alignas(32) float noise[BLOCK];
    if (plan.noise_on) kernels.noise(noise_state, count, noise);

    // 7.-8. Harmonics.
    alignas(32) float harmonics[BLOCK];
    kernels.oscillate(phases, count, plan.oscillators, plan.oscillator_count, harmonics);

    // 4., 9. and 10. Envelope gain, signal and drive, output level.
    lanes::OutputSteps steps;
    steps.attack = attack;
    steps.decay = decay;
    steps.release = release;
    steps.sustain = sound.sustain;
    steps.tremolo = plan.tremolo_on ? tremolo : nullptr;
    steps.noise = plan.noise_on ? noise : nullptr;
    steps.noise_amount = sound.noise;
    steps.harmonics = harmonics;
    steps.distortion_on = plan.distortion_on;
    steps.drive = sound.distortion + 1.0f;
    steps.volume = sound.volume;
    steps.envelope = plan.constant_volume ? nullptr : envelope;
    steps.constant_envelope = plan.constant_volume.value_or(1.0f);
    kernels.output(steps, count, out);

    // 11. One-pole low-pass with an opening that falls back to the cutoff.
    if (plan.filter_on) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t s = s0 + k;
            const float a = s < plan.filter.size() ? plan.filter[s] : filter_coefficient(count_float(s));
            filter_state = (out[k] - filter_state) * (1.0f - a) + filter_state;
            out[k] = filter_state;
        }
    }
    position += count;
}

std::size_t Voice::render(std::span<float> out) {
    const SamplePlan block_plan = plan();
    if (is_sustained) {
        // A held voice looks at its release flag before every sample; its plan
        // does not change with the release, so one serves the block.
        std::size_t written = 0;
        for (; written < out.size() && !finished(); ++written) {
            out[written] = synthesize(position, block_plan);
            ++position;
        }
        return written;
    }
    const std::size_t end = saturating_add(duration, release_samples);
    const std::size_t count = position < end ? std::min(out.size(), end - position) : 0;
    if (block_plan.in_blocks) {
        for (std::size_t done = 0; done < count; done += BLOCK)
            render_block(out.data() + done, std::min(BLOCK, count - done), block_plan);
        return count;
    }
    for (std::size_t k = 0; k < count; ++k)
        out[k] = synthesize(position + k, block_plan);
    position += count;
    return count;
}

double Voice::total_duration() const {
    return static_cast<double>(saturating_add(duration, release_samples)) / static_cast<double>(SAMPLE_RATE);
}

namespace {

// `count` values about to be written whole (a long list's pages put in place at once,
// see prepare_for_writing).
void size_for_writing(std::vector<float>& values, std::size_t count) {
    if (count * sizeof(float) >= SEPARATELY_MAPPED_BYTES && count <= values.max_size()) {
        values.reserve(count);
        prepare_for_writing(values.data(), count * sizeof(float));
    }
    values.resize(count);
}

}  // namespace

std::shared_ptr<const SoundCurves> sound_curves(const Voice& voice, std::size_t length) {
    auto curves = std::make_shared<SoundCurves>();
    const Sound& sound = voice.sound;
    size_for_writing(curves->attack, std::min(voice.attack_samples, length));
    for (std::size_t s = 0; s < curves->attack.size(); ++s)
        curves->attack[s] = voice.attack_level(s);
    if (voice.decay_samples > 0) {
        // The fade runs for g up to its length; past it the level stays at its end.
        size_for_writing(curves->decay, std::min(voice.decay_samples, length) + 1);
        for (std::size_t g = 0; g < curves->decay.size(); ++g)
            curves->decay[g] = voice.decay_level(static_cast<float>(g));
    }
    size_for_writing(curves->release, std::min(voice.release_samples, length));
    if (voice.release_samples > 0) {
        for (std::size_t k = 0; k < curves->release.size(); ++k)
            curves->release[k] = voice.release_level(k);
    }
    if (sound.tremolo.depth > 0.0f) {
        size_for_writing(curves->tremolo, length);
        for (std::size_t s = 0; s < length; ++s)
            curves->tremolo[s] = voice.tremolo_gain(static_cast<float>(s));
    }
    if (has_pitch_modulation(sound)) {
        size_for_writing(curves->pitch, length);
        for (std::size_t s = 0; s < length; ++s)
            curves->pitch[s] = voice.pitch_factor(static_cast<float>(s));
    }
    if (sound.filter_cutoff > 0.0f && voice.filter_env_samples > 0) {
        Voice probe = voice;
        size_for_writing(curves->filter, std::min(voice.filter_env_samples, length));
        for (std::size_t s = 0; s < curves->filter.size(); ++s)
            curves->filter[s] = probe.filter_coefficient(static_cast<float>(s));
    }
    return curves;
}

std::shared_ptr<const std::vector<float>> volume_curve(const Voice& voice, std::size_t length) {
    auto values = std::make_shared<std::vector<float>>();
    size_for_writing(*values, length);
    const float duration_f = count_float(voice.duration);
    const std::span<const WavePoint> points = voice.volume_envelope;
    // envelope_at with its cursor, written out for the whole list: the same tests and
    // operations per sample, without a call and its checks for each.
    if (points.size() < 2) {
        std::fill(values->begin(), values->end(), envelope_at(points, 0.0f));
        return values;
    }
    std::size_t k = 0;  // the segment the last value came from, as envelope_at's cursor
    for (std::size_t s = 0; s < length; ++s) {
        // t as a sample computes it for an envelope of more than one point.
        const float t = voice.duration == 0 ? 0.0f : count_float(s) / duration_f;
        float value = points.back().y;
        if (t <= points.front().x) {
            value = points.front().y;
        } else {
            while (k + 1 < points.size() && !(points[k + 1].x > t))
                ++k;
            if (k + 1 < points.size()) {
                const WavePoint& a = points[k];
                const WavePoint& b = points[k + 1];
                const float width = b.x - a.x;
                const float u = width <= 0.0f ? 1.0f : (t - a.x) / width;
                value = a.y + (b.y - a.y) * shape_curve(a.curve, u);
            }
        }
        (*values)[s] = value;
    }
    return values;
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
