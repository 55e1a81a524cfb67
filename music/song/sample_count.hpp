// Conversions from seconds and float positions to sample counts. The engine
// counts samples in size_t and converts the way a saturating float cast does:
// NaN and negatives become 0, values beyond the range become the largest count.
#pragma once

#include <cstddef>
#include <limits>

#include "music/song/sound.hpp"

namespace velorinth::music {

inline constexpr std::size_t LARGEST_COUNT = std::numeric_limits<std::size_t>::max();

// Truncates towards zero with saturation at both ends.
inline std::size_t saturating_count(float value) {
    if (!(value > 0.0f)) return 0;
    // 2^64 is the first float beyond the range of a 64-bit count.
    if (value >= 18446744073709551616.0f) return LARGEST_COUNT;
    return static_cast<std::size_t>(value);
}

inline std::size_t saturating_count(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709551616.0) return LARGEST_COUNT;
    return static_cast<std::size_t>(value);
}

// Seconds to samples at the engine rate, multiplied in single precision.
inline std::size_t seconds_to_samples(float seconds) {
    return saturating_count(seconds * static_cast<float>(SAMPLE_RATE));
}

}  // namespace velorinth::music
