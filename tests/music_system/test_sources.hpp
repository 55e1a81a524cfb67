// Sources for the audio output's tests: a value per (frame, channel), optionally finite,
// reporting what happened to them through a shared probe.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "music/system/source.hpp"

namespace velorinth::music::testing {

// What a test source reports; written on whatever thread pulls or destroys it.
struct Probe {
    std::atomic<std::size_t> frames_pulled{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> pulled_elsewhere{false};  // pulled on a thread other than the creator's
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyed_elsewhere{false};
    std::atomic<int> seeks{0};
    std::atomic<double> last_seek{-1.0};
};

using Shape = std::function<float(std::size_t frame, std::size_t channel)>;

class TestSource final : public Source {
  public:
    TestSource(Shape shape, std::uint16_t channels, std::uint32_t rate, std::optional<std::size_t> length,
               std::shared_ptr<Probe> probe = std::make_shared<Probe>(), bool seekable = false)
        : shape_(std::move(shape)),
          channels_(channels),
          rate_(rate),
          length_(length),
          probe_(std::move(probe)),
          seekable_(seekable),
          creator_(std::this_thread::get_id()) {}

    ~TestSource() override {
        if (std::this_thread::get_id() != creator_) probe_->destroyed_elsewhere.store(true);
        probe_->destroyed.store(true);
    }

    std::uint16_t channels() const override { return channels_; }
    std::uint32_t sample_rate() const override { return rate_; }

    std::size_t fill(std::span<float> out) override {
        if (std::this_thread::get_id() != creator_) probe_->pulled_elsewhere.store(true);
        std::size_t frames = out.size() / channels_;
        if (length_) frames = std::min(frames, *length_ - std::min(position_, *length_));
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t channel = 0; channel < channels_; ++channel) {
                out[frame * channels_ + channel] = shape_(position_ + frame, channel);
            }
        }
        position_ += frames;
        probe_->frames_pulled.fetch_add(frames);
        if (frames < out.size() / channels_) probe_->ended.store(true);
        return frames;
    }

    bool try_seek(double seconds) override {
        if (!seekable_) return false;
        position_ = static_cast<std::size_t>(seconds * rate_);
        probe_->last_seek.store(seconds);
        probe_->seeks.fetch_add(1);
        return true;
    }

  private:
    Shape shape_;
    std::uint16_t channels_;
    std::uint32_t rate_;
    std::optional<std::size_t> length_;
    std::shared_ptr<Probe> probe_;
    bool seekable_;
    std::thread::id creator_;
    std::size_t position_ = 0;
};

inline Shape constant(float value) {
    return [value](std::size_t, std::size_t) { return value; };
}

// Channel c holds (c + 1) · step.
inline Shape per_channel(float step) {
    return [step](std::size_t, std::size_t channel) { return static_cast<float>(channel + 1) * step; };
}

// A sine around `offset`, so the signal never touches zero while it plays.
inline Shape sine(double frequency, std::uint32_t rate, float offset = 0.5f, float amplitude = 0.25f) {
    return [=](std::size_t frame, std::size_t) {
        return offset + amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency *
                                                                static_cast<double>(frame) / rate));
    };
}

// Frame index as the value, scaled: shows where in the source the output comes from.
inline Shape ramp(float scale) {
    return [scale](std::size_t frame, std::size_t) { return static_cast<float>(frame) * scale; };
}

inline std::unique_ptr<TestSource> make_source(Shape shape, std::uint16_t channels, std::uint32_t rate,
                                               std::optional<std::size_t> length,
                                               std::shared_ptr<Probe> probe = std::make_shared<Probe>(),
                                               bool seekable = false) {
    return std::make_unique<TestSource>(std::move(shape), channels, rate, length, std::move(probe), seekable);
}

}  // namespace velorinth::music::testing
