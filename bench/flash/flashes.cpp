// The flash meter: per-pixel changes, counted over a sliding second.
#include "flashes.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

namespace velorinth::flash {
namespace {

constexpr ChangeRule GENERAL{GENERAL_CHANGE, GENERAL_DARKER_BELOW};
// "More than 20": the smallest float above it.
const ChangeRule RED{std::nextafter(RED_CHANGE, 1e9f), 1e9f};

constexpr std::uint8_t GENERAL_BIT = 1;
constexpr std::uint8_t RED_BIT = 2;

const std::array<float, 256>& linear_table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double c = static_cast<double>(i) / 255.0;
            t[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// Counts whether the change in progress (from `from` to `extreme`) qualifies.
bool qualifies(const Swing& swing, ChangeRule rule) {
    return std::abs(swing.extreme - swing.from) >= rule.least &&
           std::min(swing.from, swing.extreme) < rule.darker_below;
}

}  // namespace

float relative_luminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const auto& linear = linear_table();
    return 0.2126f * linear[red] + 0.7152f * linear[green] + 0.0722f * linear[blue];
}

float red_measure(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const auto& linear = linear_table();
    const float r = linear[red];
    const float g = linear[green];
    const float b = linear[blue];
    const float sum = r + g + b;
    if (!(sum > 0.0f) || r / sum < RED_SATURATION) return 0.0f;
    return std::max(0.0f, r - g - b) * RED_SCALE;
}

bool next(Swing& swing, float value, ChangeRule rule, bool first) {
    if (first) {
        swing = Swing{value, value, value, value, 0, false};
        return false;
    }
    if (swing.direction == 0) {
        // No change yet: the first one runs from the low to the high value
        // seen so far, or back, whichever this value ends.
        swing.low = std::min(swing.low, value);
        swing.high = std::max(swing.high, value);
        if (swing.high - swing.low < rule.least) return false;
        const bool rising = value >= swing.high;
        swing.direction = rising ? 1 : -1;
        swing.from = rising ? swing.low : swing.high;
        swing.extreme = value;
    } else if ((swing.direction > 0 && value >= swing.extreme) || (swing.direction < 0 && value <= swing.extreme)) {
        swing.extreme = value;  // the change goes on
    } else if (std::abs(value - swing.extreme) >= rule.least) {
        // Turned by a whole change: a new change starts at the turning point.
        swing.direction = static_cast<std::int8_t>(-swing.direction);
        swing.from = swing.extreme;
        swing.extreme = value;
        swing.counted = false;
    } else {
        return false;
    }
    if (swing.counted || !qualifies(swing, rule)) return false;
    swing.counted = true;
    return true;
}

Meter::Meter(std::uint32_t width, std::uint32_t height, std::uint32_t frames_per_second)
    : pixels_(width * height),
      window_(frames_per_second),
      general_(pixels_),
      red_(pixels_),
      history_(static_cast<std::size_t>(pixels_) * frames_per_second),
      general_changes_(pixels_),
      red_changes_(pixels_) {
    assert(frames_per_second > 0 && frames_per_second < 256 && "a pixel's changes in a second fit a byte");
}

Second Meter::add(std::span<const std::uint8_t> rgba) {
    assert(rgba.size() == static_cast<std::size_t>(pixels_) * 4);
    const bool first = frames_ == 0;
    const std::size_t slot = static_cast<std::size_t>(frames_ % window_) * pixels_;
    for (std::uint32_t p = 0; p < pixels_; ++p) {
        // The frame a second ago leaves the window as this one enters it.
        const std::uint8_t leaving = history_[slot + p];
        general_changes_[p] -= (leaving & GENERAL_BIT) != 0;
        red_changes_[p] -= (leaving & RED_BIT) != 0;
        const std::uint8_t* c = &rgba[static_cast<std::size_t>(p) * 4];
        std::uint8_t entering = 0;
        if (next(general_[p], relative_luminance(c[0], c[1], c[2]), GENERAL, first)) entering |= GENERAL_BIT;
        if (next(red_[p], red_measure(c[0], c[1], c[2]), RED, first)) entering |= RED_BIT;
        general_changes_[p] += (entering & GENERAL_BIT) != 0;
        red_changes_[p] += (entering & RED_BIT) != 0;
        history_[slot + p] = entering;
    }
    ++frames_;
    return Second{read(general_changes_), read(red_changes_)};
}

Reading Meter::read(const std::vector<std::uint8_t>& counts) const {
    // Pixels by flashes made (two changes each) in the second.
    std::array<std::uint32_t, 129> pixels_with{};
    for (std::uint8_t changes : counts)
        ++pixels_with[changes / 2];
    // From the most flashes down: the first count that pixels over the area
    // limit reach, those with more included.
    std::uint32_t at_least = 0;
    for (std::size_t flashes = pixels_with.size() - 1; flashes > 0; --flashes) {
        at_least += pixels_with[flashes];
        if (static_cast<double>(at_least) > AREA_LIMIT * pixels_) {
            return Reading{static_cast<int>(flashes), static_cast<double>(at_least) / pixels_};
        }
    }
    return Reading{0, 1.0};
}

}  // namespace velorinth::flash
