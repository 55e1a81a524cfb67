// Tap errors, medians and the offset.
#include "measure.hpp"

#include <algorithm>
#include <cmath>

#include "game/save.hpp"

namespace velorinth::sync {

// Adding 0.5 before the floor picks the nearest beat instead of the last one: 1.47 s gives 1.47 -
// 0.5 * 3 = -0.03. A tap exactly halfway, such as 1.25 s, belongs to the later beat and gives
// -0.25.
double beat_error(double seconds) {
    return seconds - BEAT_SECONDS * std::floor(seconds / BEAT_SECONDS + 0.5);
}

std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    return (values[middle - 1] + values[middle]) / 2.0;
}

std::optional<RoundResult> round_result(std::span<const double> errors) {
    if (errors.size() <= DROPPED_TAPS) return std::nullopt;
    // The size check leaves at least one value here, so both medians below can be dereferenced.
    const std::vector<double> kept(errors.begin() + DROPPED_TAPS, errors.end());
    RoundResult result;
    result.median = *median(kept);
    std::vector<double> deviations;
    for (double error : kept)
        deviations.push_back(std::abs(error - result.median));
    result.deviation = *median(deviations);
    result.accepted = result.deviation <= MAX_DEVIATION;
    return result;
}

std::int32_t offset_from(const RoundResult& heard, const RoundResult& seen) {
    // Medians of 0.050 and 0.020 s give 30 ms. The clamp comes before the cast, which keeps the
    // conversion in range.
    const double milliseconds = std::round((heard.median - seen.median) * 1000.0);
    return static_cast<std::int32_t>(
        std::clamp(milliseconds, static_cast<double>(-OFFSET_LIMIT), static_cast<double>(OFFSET_LIMIT)));
}

}  // namespace velorinth::sync
