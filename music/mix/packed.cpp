// Packing a rendered layer block by block.
#include "music/mix/packed.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "music/mix/budget.hpp"

namespace velorinth::music {

namespace {

// A block whose largest magnitude is below this is silence as far as any output can
// tell (far below a 24-bit step); its scale would be a denormal or zero.
constexpr float SILENT_BLOCK = 1e-30f;

// A block's start is a 32-bit index: far more than a layer within the render budget holds.
static_assert(2 * MAX_RENDER_FRAMES + PackedBuffer::BLOCK_VALUES <= std::numeric_limits<std::uint32_t>::max());

}  // namespace

PackedBuffer PackedBuffer::pack(std::span<const float> samples) {
    PackedBuffer packed;
    packed.size_ = samples.size();
    const std::size_t blocks = (samples.size() + BLOCK_VALUES - 1) / BLOCK_VALUES;
    packed.starts_.assign(blocks, 0);
    packed.scales_.assign(blocks, 0.0f);
    if (blocks == 0) return packed;
    auto block_values = [&](std::size_t block) {
        const std::size_t first = block * BLOCK_VALUES;
        return samples.subspan(first, std::min(BLOCK_VALUES, samples.size() - first));
    };
    // The scales first, so that the values are allocated once at their final size.
    std::size_t sounding = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        float peak = 0.0f;
        for (float value : block_values(block)) {
            if (std::isfinite(value)) peak = std::max(peak, std::fabs(value));
        }
        if (peak < SILENT_BLOCK) continue;
        packed.scales_[block] = peak / LARGEST_STEP;
        sounding += block_values(block).size();
    }
    packed.values_.reserve(BLOCK_VALUES + sounding);
    packed.values_.assign(BLOCK_VALUES, 0);  // the silent blocks' shared zeros
    for (std::size_t block = 0; block < blocks; ++block) {
        const float scale = packed.scales_[block];
        if (scale == 0.0f) continue;
        packed.starts_[block] = static_cast<std::uint32_t>(packed.values_.size());
        for (float value : block_values(block)) {
            float step = 0.0f;
            if (std::isinf(value)) {
                step = std::copysign(LARGEST_STEP, value);
            } else if (!std::isnan(value)) {
                step = std::clamp(std::nearbyint(value / scale), -LARGEST_STEP, LARGEST_STEP);
            }
            packed.values_.push_back(static_cast<std::int16_t>(step));
        }
    }
    return packed;
}

}  // namespace velorinth::music
