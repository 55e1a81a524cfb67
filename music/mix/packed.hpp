// A rendered layer kept for playback in half the bytes of its 32-bit floats, or
// less: 16-bit values in blocks, each block with a scale of its own (its largest
// magnitude over 32,767), so that a quiet passage keeps steps as fine as its own
// level calls for; the blocks of silence a layer rests in (a sixth of the game's
// songs, nearly half of some) all share one block of zeros. The render itself stays
// in floats; only what waits to be played is packed, and the mixer reads it back
// one value at a time.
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

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    float operator[](std::size_t index) const {
        const std::size_t block = index / BLOCK_VALUES;
        return static_cast<float>(values_[starts_[block] + index % BLOCK_VALUES]) * scales_[block];
    }
    // What the buffer holds in memory.
    std::size_t bytes() const {
        return values_.size() * sizeof(std::int16_t) + scales_.size() * (sizeof(float) + sizeof(std::uint32_t));
    }

  private:
    std::size_t size_ = 0;
    // The sounding blocks' values one after another, after the block of zeros that
    // every silent block reads (no branch on the audio thread).
    std::vector<std::int16_t> values_;
    std::vector<std::uint32_t> starts_;  // by block: where its values begin in `values_`
    std::vector<float> scales_;          // by block; 0 for a silent one
};

using SharedPacked = std::shared_ptr<const PackedBuffer>;

}  // namespace velorinth::music
