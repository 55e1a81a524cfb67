// Linear-interpolating source converter (see converter.hpp).
#include "music/system/converter.hpp"

#include <algorithm>
#include <span>

namespace velorinth::music {

// The clamp reserves room for one to MAX_SOURCE_CHANNELS channels, so a `max_channels` of 0 still
// gets a 256-float buffer.
SourceConverter::SourceConverter(std::uint16_t max_channels)
    : chunk_(CONVERTER_CHUNK_FRAMES * std::clamp<std::uint16_t>(max_channels, 1, MAX_SOURCE_CHANNELS)) {}

void SourceConverter::start(Source& source, std::uint32_t output_rate) {
    source_ = &source;
    // Dividing the buffer size by the chunk frames gives back the reserved channel count (512 /
    // 256 = 2), which keeps every later `fill` span inside `chunk_`.
    channels_ =
        std::min<std::uint16_t>(source.channels(), static_cast<std::uint16_t>(chunk_.size() / CONVERTER_CHUNK_FRAMES));
    // A 44,100 Hz source into 48,000 Hz output steps 0.91875 source frames per output frame.
    base_step_ = static_cast<double>(source.sample_rate()) / static_cast<double>(output_rate);
    source_done_ = false;
    restart();
}

// Clearing `primed_` makes the next `mix_into` pull a fresh pair of frames, so nothing is
// interpolated across the jump.
void SourceConverter::restart() {
    chunk_frames_ = 0;
    chunk_read_ = 0;
    primed_ = false;
    current_valid_ = false;
    next_valid_ = false;
    fraction_ = 0.0;
}

bool SourceConverter::pull(Frame& into) {
    if (chunk_read_ == chunk_frames_) {
        if (source_done_) {
            into.fill(0.0f);
            return false;
        }
        const std::size_t got = std::min(
            source_->fill(std::span<float>(chunk_.data(), CONVERTER_CHUNK_FRAMES * channels_)), CONVERTER_CHUNK_FRAMES);
        chunk_frames_ = got;
        chunk_read_ = 0;
        // A short fill counts as the end, but its frames still play: after 100 frames, the 101st
        // pull returns false without asking the source again.
        if (got < CONVERTER_CHUNK_FRAMES) source_done_ = true;
        if (got == 0) {
            into.fill(0.0f);
            return false;
        }
    }
    const float* frame = chunk_.data() + chunk_read_ * channels_;
    std::copy(frame, frame + channels_, into.begin());
    ++chunk_read_;
    return true;
}

std::size_t SourceConverter::mix_into(float* out, std::size_t frames, std::uint16_t output_channels, double speed) {
    GainRamp unity;
    return mix_into(out, frames, output_channels, speed, unity);
}

std::size_t SourceConverter::mix_into(float* out, std::size_t frames, std::uint16_t output_channels, double speed,
                                      GainRamp& gain) {
    if (source_ == nullptr || channels_ == 0) return 0;
    // A one-frame source leaves `next_` silent and invalid, so that frame is interpolated towards
    // zero before the source counts as finished.
    if (!primed_) {
        current_valid_ = pull(current_);
        next_valid_ = pull(next_);
        primed_ = true;
    }
    const double step = base_step_ * speed;
    const std::size_t shared_channels = std::min<std::size_t>(channels_, output_channels);
    for (std::size_t index = 0; index < frames; ++index) {
        // Returning before the position moves keeps `fraction_` and both frames, so a faded-out
        // source resumes exactly where it stopped.
        if (!current_valid_ || gain.silent()) return index;
        float* target = out + index * output_channels;
        const float t = static_cast<float>(fraction_);
        const float g = gain.advance();
        if (channels_ == 1) {
            const float value = (current_[0] + (next_[0] - current_[0]) * t) * g;
            for (std::size_t channel = 0; channel < output_channels; ++channel)
                target[channel] += value;
        } else if (output_channels == 1) {
            float sum = 0.0f;
            for (std::size_t channel = 0; channel < channels_; ++channel) {
                sum += current_[channel] + (next_[channel] - current_[channel]) * t;
            }
            target[0] += sum / static_cast<float>(channels_) * g;
        } else {
            for (std::size_t channel = 0; channel < shared_channels; ++channel) {
                target[channel] += (current_[channel] + (next_[channel] - current_[channel]) * t) * g;
            }
        }
        fraction_ += step;
        // One output frame may cross several source frames or none: 0.75 plus a step of 2.5 is
        // 3.25, so the pair shifts three times and 0.25 remains. The validity test ends the loop
        // once the source runs out.
        while (fraction_ >= 1.0 && current_valid_) {
            fraction_ -= 1.0;
            current_ = next_;
            current_valid_ = next_valid_;
            next_valid_ = pull(next_);
        }
    }
    return frames;
}

}  // namespace velorinth::music
