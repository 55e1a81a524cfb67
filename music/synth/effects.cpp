// Layer effect processors and the soft clipper.
#include "music/synth/effects.hpp"

#include <algorithm>
#include <cmath>

#include "music/song/waveform.hpp"

namespace velorinth::music {

namespace {

// Applies layer effects in place to interleaved stereo samples and provides the final soft
// clipper. Constructors turn settings into coefficients, gains and line lengths once; the process
// methods then walk whole frames and leave their filter states, cursors and counters ready for the
// next call, so consecutive pieces must go to the same object in order. The apply_effect overloads
// instead build a new processor for one buffer, and for Echo and Reverb they also pass its frame
// count to cap the delay lines.
constexpr float RATE = static_cast<float>(SAMPLE_RATE);
constexpr float EPSILON = 1.1920929e-7f;

// Limits v to lo..hi; a NaN lands on lo rather than spreading through the whole buffer.
float clamp_to(float v, float lo, float hi) {
    // The fmax must be the inner call: given one NaN it returns its other operand, lo. With fmin
    // inside, a NaN would come out as hi.
    return std::fmin(std::fmax(v, lo), hi);
}

float one_pole_coefficient(float cutoff) {
    // A higher cutoff gives a smaller coefficient: 1000 Hz gives about 0.867. A cutoff of 0, below
    // 0 or NaN gives 1, at which the low-pass stays at its silent start and the high-pass lets the
    // input through.
    return std::exp(-TWO_PI * std::fmax(cutoff, 0.0f) / RATE);
}

std::size_t whole_frames(std::span<float> interleaved) {
    // Integer division drops an odd last value: 7 values make 3 frames, and index 6 is never
    // touched.
    return interleaved.size() / 2;
}

// Smoothing step of a time constant of `seconds`: 1 − exp(−1/(τ·SR)).
float smoothing_step(float seconds) {
    // The floor of 0.1 ms keeps the division below away from zero. A time of 0 therefore closes
    // about a fifth of the gap per frame instead of jumping.
    const float tau = std::fmax(seconds, 0.0001f);
    return 1.0f - std::exp(-1.0f / (tau * RATE));
}

}  // namespace

EchoSettings delay_sync_echo(const DelaySyncSettings& settings, float delay_seconds) {
    return EchoSettings{delay_seconds, settings.feedback, settings.mix};
}

LowpassFilter::LowpassFilter(const LowpassSettings& settings) : k_(one_pole_coefficient(settings.cutoff)) {}

void LowpassFilter::process(std::span<float> interleaved) {
    const std::size_t frames = whole_frames(interleaved);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            float& x = interleaved[2 * f + ch];
            float& y = state_[ch];
            // Moves the state a fixed share of the way to the input. With k_ at 0.867, a step from
            // 0 to 1 gives 0.133, then about 0.248.
            y = y + (1.0f - k_) * (x - y);
            x = y;
        }
    }
}

HighpassFilter::HighpassFilter(const HighpassSettings& settings) : k_(one_pole_coefficient(settings.cutoff)) {}

void HighpassFilter::process(std::span<float> interleaved) {
    const std::size_t frames = whole_frames(interleaved);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            float& x = interleaved[2 * f + ch];
            float& y = state_[ch];
            // Only changes of the input feed the state, so a constant input fades: a step from 0
            // to 1 gives k_, then k_ squared, and so on.
            y = k_ * (y + x - previous_input_[ch]);
            // x refers to the buffer itself, so the raw input has to be saved before the output
            // overwrites it.
            previous_input_[ch] = x;
            x = y;
        }
    }
}

Echo::Echo(const EchoSettings& settings, std::size_t frame_limit)
    : feedback_(std::fmin(std::fmax(settings.feedback, 0.0f), 0.95f)), mix_(clamp_to(settings.mix, 0.0f, 1.0f)) {
    // At least one frame, because process would never advance over a line of length 0. A delay of
    // 0.25 s becomes 11,025 frames.
    const std::size_t delay =
        std::max<std::size_t>(saturating_count(std::floor(std::fmax(settings.delay, 0.0f) * RATE)), 1);
    line_.assign(2 * std::min(delay, std::max<std::size_t>(frame_limit, 1)), 0.0f);
}

void Echo::process(std::span<float> interleaved) {
    const std::size_t frames = whole_frames(interleaved);
    const std::size_t length = delay_frames();
    const float feedback = feedback_;
    const float mix = mix_;
    const float dry = 1.0f - mix;
    // Up to the line's end at a time: within such a run every cell is read once and then
    // written once, so its samples do not depend on each other and go in lanes.
    for (std::size_t f = 0; f < frames;) {
        // index_ stays below length, so each run covers at least one frame. With length 4, index_
        // 3 and 6 frames to do, the runs are 1, 4 and 1.
        const std::size_t run = std::min(frames - f, length - index_);
        float* __restrict x = interleaved.data() + 2 * f;
        float* __restrict cell = line_.data() + 2 * index_;
        for (std::size_t k = 0; k < 2 * run; ++k) {
            const float delayed = cell[k];
            // The cell takes the dry input, so this must come before x[k] is replaced by the mix.
            // The first repeat is heard without feedback, the second scaled by it once.
            cell[k] = feedback * delayed + x[k];
            x[k] = x[k] * dry + mix * delayed;
        }
        f += run;
        index_ = index_ + run == length ? 0 : index_ + run;
    }
}

Tremolo::Tremolo(const TremoloSettings& settings)
    : rate_(settings.rate), depth_(clamp_to(settings.depth, 0.0f, 1.0f)) {}

void Tremolo::process(std::span<float> interleaved) {
    const std::size_t frames = whole_frames(interleaved);
    for (std::size_t f = 0; f < frames; ++f, ++frame_) {
        const float k = static_cast<float>(frame_);
        // The sine is mapped to 0..1, so the gain moves between 1 − depth and 1. At depth 0.5 it
        // starts at 0.75 and swings between 0.5 and 1.
        const float gain = (1.0f - depth_) + depth_ * (0.5f * std::sin(k * TWO_PI * rate_ / RATE) + 0.5f);
        interleaved[2 * f] *= gain;
        interleaved[2 * f + 1] *= gain;
    }
}

Bitcrusher::Bitcrusher(const BitcrusherSettings& settings) {
    // The clamp keeps the shift below valid. With 4 bits the scale is 16, and an input of 0.3
    // becomes 4.8, rounds to 5 and comes back as 0.3125.
    const int bits = std::clamp<int>(settings.bits, 1, 16);
    scale_ = static_cast<float>(1u << bits);
}

void Bitcrusher::process(std::span<float> interleaved) {
    const std::size_t values = whole_frames(interleaved) * 2;
    for (std::size_t i = 0; i < values; ++i) {
        interleaved[i] = std::round(interleaved[i] * scale_) / scale_;
    }
}

// A ratio below 1 would expand rather than compress, and 0 divides by zero: such a
// compressor (and one whose ratio is no number) leaves the level alone, as ratio 1 does.
Compressor::Compressor(const CompressorSettings& settings)
    : settings_{settings.threshold, std::fmax(settings.ratio, 1.0f), settings.attack, settings.release},
      attack_step_(smoothing_step(settings.attack)),
      release_step_(smoothing_step(settings.release)) {}

void Compressor::process(std::span<float> interleaved) {
    const float threshold = settings_.threshold;
    const float ratio = settings_.ratio;
    const std::size_t frames = whole_frames(interleaved);
    for (std::size_t f = 0; f < frames; ++f) {
        float& left = interleaved[2 * f];
        float& right = interleaved[2 * f + 1];
        // The louder channel sets one gain for both, which keeps the stereo balance. EPSILON keeps
        // the division by level defined on silence, even with a negative threshold.
        const float level = std::fmax(std::fmax(std::fabs(left), std::fabs(right)), EPSILON);
        // Only the part above the threshold is divided: threshold 0.5, ratio 4 and level 0.9 give
        // an output level of 0.6, so a target gain of about 0.667.
        const float target = level > threshold ? (threshold + (level - threshold) / ratio) / level : 1.0f;
        // A gain that has to fall uses the attack step; one that recovers uses the release step.
        const float step = gain_ > target ? attack_step_ : release_step_;
        gain_ = gain_ + (target - gain_) * step;
        left *= gain_;
        right *= gain_;
    }
}

// Decibels become linear gains, 20 dB being a factor of 10. The bands split at the midpoint of the
// two frequencies: 200 and 4000 Hz give 2100 Hz.
Equalizer::Equalizer(const EqSettings& settings)
    : low_gain_(std::pow(10.0f, settings.low_db / 20.0f)),
      high_gain_(std::pow(10.0f, settings.high_db / 20.0f)),
      k_(std::exp(-TWO_PI * ((settings.low_frequency + settings.high_frequency) / 2.0f) / RATE)) {
    active_ = !(std::fabs(low_gain_ - 1.0f) < EPSILON && std::fabs(high_gain_ - 1.0f) < EPSILON);
}

void Equalizer::process(std::span<float> interleaved) {
    if (!active_) return;
    const std::size_t frames = whole_frames(interleaved);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            float& x = interleaved[2 * f + ch];
            float& lp = lowpass_[ch];
            lp = lp + (1.0f - k_) * (x - lp);
            // Equals low_gain_ · lp + high_gain_ · (x − lp). For a steady input lp reaches x, and
            // only the low gain remains.
            x = high_gain_ * x + (low_gain_ - high_gain_) * lp;
        }
    }
}

// The sign pattern that process feeds back has orthogonal rows of length 2, so halving decay makes
// decay itself the gain of one trip round the loop.
Reverb::Reverb(const ReverbSettings& settings, std::size_t frame_limit)
    : feedback_(settings.decay * 0.5f), mix_(settings.mix) {
    const std::size_t limit = std::max<std::size_t>(frame_limit, 1);
    // A room size from 0 to 1 scales the lines from a tenth to their full length; 0.5 gives 0.55,
    // so 1553 becomes 854 frames.
    const float scale = 0.1f + 0.9f * settings.room_size;
    for (Channel& channel : channels_) {
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t length = std::max<std::size_t>(saturating_count(std::floor(BASE_LENGTHS[j] * scale)), 1);
            channel.lines[j].assign(std::min(length, limit), 0.0f);
        }
    }
    std::size_t predelay_values = saturating_count(std::floor(settings.predelay * RATE));
    // Left and right take turns in one list, so its length must be even. With an odd one the
    // channels would swap at every wrap; 441 values become 440.
    predelay_values -= predelay_values % 2;
    // Beyond twice the frames ever fed, a longer predelay only ever yields silence.
    const std::size_t value_limit = limit > LARGEST_COUNT / 2 ? LARGEST_COUNT - 1 : 2 * limit;
    predelay_.assign(std::min(predelay_values, value_limit), 0.0f);
}

void Reverb::process(std::span<float> interleaved) {
    const float g = feedback_;
    const float m = mix_;
    const std::size_t frames = whole_frames(interleaved);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            float& x = interleaved[2 * f + ch];
            const float dry = x;
            float in = dry;
            if (!predelay_.empty()) {
                in = predelay_[predelay_index_];
                predelay_[predelay_index_] = dry;
                predelay_index_ = predelay_index_ + 1 == predelay_.size() ? 0 : predelay_index_ + 1;
            }
            Channel& channel = channels_[ch];
            // All four lines are read before any is written, since each new value mixes all four
            // old ones.
            const float d0 = channel.lines[0][channel.indices[0]];
            const float d1 = channel.lines[1][channel.indices[1]];
            const float d2 = channel.lines[2][channel.indices[2]];
            const float d3 = channel.lines[3][channel.indices[3]];
            channel.lines[0][channel.indices[0]] = in + g * (d0 + d1 + d2 + d3);
            channel.lines[1][channel.indices[1]] = in + g * (d0 - d1 + d2 - d3);
            channel.lines[2][channel.indices[2]] = in + g * (d0 + d1 - d2 - d3);
            channel.lines[3][channel.indices[3]] = in + g * (d0 - d1 - d2 + d3);
            for (std::size_t j = 0; j < 4; ++j) {
                std::size_t& index = channel.indices[j];
                index = index + 1 == channel.lines[j].size() ? 0 : index + 1;
            }
            // The wet part is the mean of the line outputs alone, so the input reaches it only
            // after passing through a line.
            x = dry * (1.0f - m) + m * 0.25f * (d0 + d1 + d2 + d3);
        }
    }
}

// State lasts for this call only; a stream cut into pieces needs one LowpassFilter kept across
// them. The same goes for the overloads below.
void apply_effect(std::span<float> interleaved, const LowpassSettings& settings) {
    LowpassFilter(settings).process(interleaved);
}

void apply_effect(std::span<float> interleaved, const HighpassSettings& settings) {
    HighpassFilter(settings).process(interleaved);
}

void apply_effect(std::span<float> interleaved, const EchoSettings& settings) {
    // For a one-second buffer, a ten-second delay allocates 44,100 frames rather than 441,000.
    Echo(settings, whole_frames(interleaved)).process(interleaved);
}

void apply_effect(std::span<float> interleaved, const TremoloSettings& settings) {
    Tremolo(settings).process(interleaved);
}

void apply_effect(std::span<float> interleaved, const BitcrusherSettings& settings) {
    Bitcrusher(settings).process(interleaved);
}

void apply_effect(std::span<float> interleaved, const CompressorSettings& settings) {
    Compressor(settings).process(interleaved);
}

void apply_effect(std::span<float> interleaved, const EqSettings& settings) {
    Equalizer(settings).process(interleaved);
}

void apply_effect(std::span<float> interleaved, const ReverbSettings& settings) {
    Reverb(settings, whole_frames(interleaved)).process(interleaved);
}

float soft_clip(float x) {
    constexpr float knee = 0.8f;
    constexpr float headroom = 1.0f - knee;
    // Whatever a hostile document managed to compute, the speakers get a number.
    if (std::isnan(x)) return 0.0f;
    const float magnitude = std::fabs(x);
    if (magnitude <= knee) return x;
    // The tanh has slope 1 at the knee, so the curve joins the straight part without a corner. An
    // input of 1 gives about 0.952, and copysign restores the sign.
    return std::copysign(knee + headroom * std::tanh((magnitude - knee) / headroom), x);
}

}  // namespace velorinth::music
