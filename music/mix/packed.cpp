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

// A block's start is a 32-bit index, doubled: far more than a layer within the render
// budget holds.
static_assert(2 * (2 * MAX_RENDER_FRAMES + PackedBuffer::BLOCK_VALUES) + 1 <=
              std::numeric_limits<std::uint32_t>::max());

// The step nearest `value` at `scale`.
std::int16_t step_of(float value, float scale) {
    float step = 0.0f;
    if (std::isinf(value)) {
        step = std::copysign(PackedBuffer::LARGEST_STEP, value);
    } else if (!std::isnan(value)) {
        step = std::clamp(std::nearbyint(value / scale), -PackedBuffer::LARGEST_STEP, PackedBuffer::LARGEST_STEP);
    }
    return static_cast<std::int16_t>(step);
}

// Whether every frame of the block packs to the same step on both channels.
bool channels_alike(std::span<const float> values, float scale) {
    if (values.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < values.size(); i += 2) {
        if (step_of(values[i], scale) != step_of(values[i + 1], scale)) return false;
    }
    return true;
}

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
    // The scales and which blocks keep their channels once first, so that the values
    // are allocated once at their final size.
    std::vector<bool> alike(blocks, false);
    std::size_t kept = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        const auto values = block_values(block);
        float peak = 0.0f;
        for (float value : values) {
            if (std::isfinite(value)) peak = std::max(peak, std::fabs(value));
        }
        if (peak < SILENT_BLOCK) continue;
        const float scale = peak / LARGEST_STEP;
        packed.scales_[block] = scale;
        alike[block] = channels_alike(values, scale);
        kept += alike[block] ? values.size() / 2 : values.size();
    }
    packed.values_.reserve(BLOCK_VALUES + kept);
    packed.values_.assign(BLOCK_VALUES, 0);  // the silent blocks' shared zeros
    for (std::size_t block = 0; block < blocks; ++block) {
        const float scale = packed.scales_[block];
        if (scale == 0.0f) continue;
        const auto values = block_values(block);
        const std::size_t stride = alike[block] ? 2 : 1;
        packed.starts_[block] = static_cast<std::uint32_t>(2 * packed.values_.size() + (alike[block] ? 1 : 0));
        for (std::size_t i = 0; i < values.size(); i += stride)
            packed.values_.push_back(step_of(values[i], scale));
    }
    return packed;
}

}  // namespace velorinth::music
