// A rendered layer kept for playback in a third of the bytes of its 32-bit
// floats, or less: 16-bit steps in blocks, each block with a scale of its own
// (its largest magnitude over 32,767), so that a quiet passage keeps steps as
// fine as its own level calls for. The blocks of silence a layer rests in (a
// sixth of the game's songs, nearly half of some) keep nothing but their scale
// of 0, and a block whose two channels pack to the same steps (a layer in the
// middle, without a stereo effect: nearly two thirds of the game's sounding
// blocks) keeps them once.
//
// A block's steps are then coded without loss: each step less its prediction
// from the same channel's last one or two (a rendered wave moves little from one
// value to the next), in a Rice code whose parameter suits the block; a block
// that would not shrink keeps its steps whole. The built-in songs keep about
// two thirds of the bytes of 16-bit steps so, and play the very same steps.
// Rejected: fewer bits for quiet blocks (lossy: a step finer than a 16-bit
// output step would be lost) and a general-purpose compressor (a block must
// decode on the audio thread in a few microseconds, into fixed storage).
//
// The render itself stays in floats; only what waits to be played is packed,
// and the mixer reads it back through a cursor that decodes the block it is in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velorinth::music {

class PackedBuffer {
  public:
    // Values per block; a block's scale, start and shape cost 9 bytes.
    static constexpr std::size_t BLOCK_VALUES = 512;
    static constexpr float LARGEST_STEP = 32767.0f;

    PackedBuffer() = default;
    // Each value rounded to the nearest step of its block: off by at most half a step,
    // that is, by its block's largest magnitude over 65,534. A value that is not a
    // number packs as 0 and an infinite one as its block's largest finite magnitude.
    static PackedBuffer pack(std::span<const float> samples);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // One value, its block decoded for it alone: for a look here and there. Reading
    // in order goes through a Cursor.
    float operator[](std::size_t index) const;
    // What the buffer holds in memory.
    std::size_t bytes() const {
        return bits_.size() * sizeof(std::uint64_t) +
               starts_.size() * (sizeof(std::uint32_t) + sizeof(float) + sizeof(std::uint8_t));
    }

    // Reads a buffer's values in any order, decoding a block when a read leaves the
    // one it holds: in order, each block is decoded once. Fixed storage, nothing
    // allocated: the audio thread reads through one per layer.
    class Cursor {
      public:
        float value(const PackedBuffer& buffer, std::size_t index) {
            const std::size_t block = index / BLOCK_VALUES;
            const float scale = buffer.scales_[block];
            if (scale == 0.0f) return 0.0f;
            if (block != block_ || &buffer != buffer_) {
                buffer.decode(block, steps_.data());
                buffer_ = &buffer;
                block_ = block;
            }
            const std::size_t at = index % BLOCK_VALUES;
            return static_cast<float>(steps_[(buffer.shapes_[block] & ALIKE) != 0 ? at / 2 : at]) * scale;
        }

      private:
        const PackedBuffer* buffer_ = nullptr;
        std::size_t block_ = 0;
        std::array<std::int16_t, BLOCK_VALUES> steps_{};
    };

  private:
    // A block's shape: whether its channels are alike (one step per frame), how its
    // steps are predicted (not at all: kept whole, from the last step of the channel,
    // or from the last two) and its Rice parameter.
    static constexpr std::uint8_t ALIKE = 1;
    static constexpr unsigned ORDER_SHIFT = 1;  // two bits
    static constexpr unsigned RICE_SHIFT = 3;   // five bits

    // The steps a block keeps, into `steps` (BLOCK_VALUES of room).
    void decode(std::size_t block, std::int16_t* steps) const;

    std::size_t size_ = 0;
    std::vector<std::uint64_t> bits_;    // the sounding blocks' codes one after another
    std::vector<std::uint32_t> starts_;  // by block: the bit its code starts at
    std::vector<float> scales_;          // by block; 0 for a silent one, which keeps no code
    std::vector<std::uint8_t> shapes_;   // by block
};

using SharedPacked = std::shared_ptr<const PackedBuffer>;

}  // namespace velorinth::music
