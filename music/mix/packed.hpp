// A rendered layer kept for playback in half the bytes of its 32-bit floats:
// 16-bit values in blocks, each block with a scale of its own (its largest
// magnitude over 32,767), so that a quiet passage keeps steps as fine as its
// own level calls for. The render itself stays in floats; only what waits to
// be played is packed, and the mixer reads it back one value at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velorinth::music {

class PackedBuffer {
  public:
    // Values per block; a scale costs 4 bytes against the block's 1,024.
    static constexpr std::size_t BLOCK_VALUES = 512;
    static constexpr float LARGEST_STEP = 32767.0f;

    PackedBuffer() = default;
    // Each value rounded to the nearest step of its block: off by at most half a step,
    // that is, by its block's largest magnitude over 65,534. A value that is not a
    // number packs as 0 and an infinite one as its block's largest finite magnitude.
    static PackedBuffer pack(std::span<const float> samples);

    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    float operator[](std::size_t index) const {
        return static_cast<float>(values_[index]) * scales_[index / BLOCK_VALUES];
    }
    // What the buffer holds in memory.
    std::size_t bytes() const { return values_.size() * sizeof(std::int16_t) + scales_.size() * sizeof(float); }

  private:
    std::vector<std::int16_t> values_;
    std::vector<float> scales_;
};

using SharedPacked = std::shared_ptr<const PackedBuffer>;

}  // namespace velorinth::music
