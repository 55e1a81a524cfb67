// Cost of one mixer pass (one device buffer of 1,024 frames): a song's stereo mix plus a
// number of mono cues, converted from 44.1 kHz to the device's rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "music/system/mixer.hpp"

namespace velorinth::music {
namespace {

// Loops a second of precomputed signal forever, so the pass is measured, not the source.
class LoopSource final : public Source {
  public:
    explicit LoopSource(std::uint16_t channels) : channels_(channels), samples_(44'100 * channels) {
        for (std::size_t index = 0; index < samples_.size(); ++index) {
            samples_[index] = 0.1f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 *
                                                                 static_cast<double>(index / channels_) / 44'100.0));
        }
    }
    std::uint16_t channels() const override { return channels_; }
    std::uint32_t sample_rate() const override { return 44'100; }
    std::size_t fill(std::span<float> out) override {
        for (float& value : out) {
            value = samples_[position_];
            position_ = position_ + 1 == samples_.size() ? 0 : position_ + 1;
        }
        return out.size() / channels_;
    }

  private:
    std::uint16_t channels_;
    std::vector<float> samples_;
    std::size_t position_ = 0;
};

void mixer_pass(benchmark::State& state) {
    const auto device_rate = static_cast<std::uint32_t>(state.range(0));
    const auto cues = state.range(1);
    Mixer mixer(2, device_rate);
    MusicPlayer player = mixer.add_player();
    player.append(std::make_unique<LoopSource>(2));
    for (int cue = 0; cue < cues; ++cue) mixer.add(std::make_unique<LoopSource>(1));
    std::vector<float> block(1024 * 2);
    mixer.fill(block);
    for (auto _ : state) {
        mixer.fill(block);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    mixer.release_finished();
}

BENCHMARK(mixer_pass)->ArgNames({"rate", "cues"})->ArgsProduct({{44'100, 48'000}, {0, 8, 32}});

}  // namespace
}  // namespace velorinth::music
