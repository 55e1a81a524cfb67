// The interface every sound the audio output plays goes through: a source of
// interleaved 32-bit float frames at its own channel count and rate. Sources
// are pulled in blocks so the audio thread makes one virtual call per block,
// not one per sample.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace velorinth::music {

class Source {
  public:
    virtual ~Source() = default;

    // Both stay fixed for the source's whole life; they are read once when it starts playing.
    virtual std::uint16_t channels() const = 0;
    virtual std::uint32_t sample_rate() const = 0;

    // Writes up to out.size() / channels() frames into `out` and returns how many it wrote.
    // Fewer than asked means the source has ended: it is not pulled again. Runs on the audio
    // thread, so it must neither block nor allocate in steady state.
    virtual std::size_t fill(std::span<float> out) = 0;

    // Length of the whole source when known.
    virtual std::optional<std::chrono::duration<double>> total_duration() const { return std::nullopt; }

    // Moves the play position to `seconds` from the source's start; false when the source
    // cannot seek. Called on the audio thread between two pulls.
    virtual bool try_seek(double /*seconds*/) { return false; }
};

// Adapts anything with `std::optional<float> next()` (one interleaved value per call, none
// once it has ended) to a block source. The per-sample call is inlined into the block loop,
// so the generator's `next` costs no virtual dispatch.
template <class Generator>
class SampleSource final : public Source {
  public:
    SampleSource(Generator generator, std::uint16_t channels, std::uint32_t sample_rate,
                 std::optional<std::chrono::duration<double>> total = std::nullopt)
        : generator_(std::move(generator)), channels_(channels), sample_rate_(sample_rate), total_(total) {}

    std::uint16_t channels() const override { return channels_; }
    std::uint32_t sample_rate() const override { return sample_rate_; }
    std::optional<std::chrono::duration<double>> total_duration() const override { return total_; }

    std::size_t fill(std::span<float> out) override {
        if (channels_ == 0) return 0;
        const std::size_t frames = out.size() / channels_;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t channel = 0; channel < channels_; ++channel) {
                const std::optional<float> value = ended_ ? std::nullopt : generator_.next();
                if (!value) {
                    // A frame cut short is finished with silence rather than dropped, so the
                    // other channels' values of that frame are still heard.
                    ended_ = true;
                    if (channel == 0) return frame;
                    out[frame * channels_ + channel] = 0.0f;
                    continue;
                }
                out[frame * channels_ + channel] = *value;
            }
            if (ended_) return frame + 1;
        }
        return frames;
    }

    Generator& generator() { return generator_; }

  private:
    Generator generator_;
    std::uint16_t channels_;
    std::uint32_t sample_rate_;
    std::optional<std::chrono::duration<double>> total_;
    bool ended_ = false;
};

}  // namespace velorinth::music
