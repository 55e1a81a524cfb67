// Packing a rendered layer block by block.
#include "music/mix/packed.hpp"

#include <algorithm>
#include <cmath>

namespace velorinth::music {

namespace {

// A block whose largest magnitude is below this is silence as far as any output can
// tell (far below a 24-bit step); its scale would be a denormal or zero.
constexpr float SILENT_BLOCK = 1e-30f;

}  // namespace

PackedBuffer PackedBuffer::pack(std::span<const float> samples) {
    PackedBuffer packed;
    packed.values_.resize(samples.size());
    packed.scales_.resize((samples.size() + BLOCK_VALUES - 1) / BLOCK_VALUES);
    for (std::size_t block = 0; block < packed.scales_.size(); ++block) {
        const std::size_t first = block * BLOCK_VALUES;
        const std::span<const float> values = samples.subspan(first, std::min(BLOCK_VALUES, samples.size() - first));
        float peak = 0.0f;
        for (float value : values) {
            if (std::isfinite(value)) peak = std::max(peak, std::fabs(value));
        }
        if (peak < SILENT_BLOCK) continue;  // zeros, scale 0
        const float scale = peak / LARGEST_STEP;
        packed.scales_[block] = scale;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const float value = values[i];
            float step = 0.0f;
            if (std::isinf(value)) {
                step = std::copysign(LARGEST_STEP, value);
            } else if (!std::isnan(value)) {
                step = std::clamp(std::nearbyint(value / scale), -LARGEST_STEP, LARGEST_STEP);
            }
            packed.values_[first + i] = static_cast<std::int16_t>(step);
        }
    }
    return packed;
}

}  // namespace velorinth::music
