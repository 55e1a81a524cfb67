// The arithmetic of a sync session, apart from any window or device: where a
// tap falls against the nearest beat, and what a round of taps says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velorinth::sync {

// Clicks and flashes come at 120 a minute.
inline constexpr double BEAT_SECONDS = 0.5;
// Taps a round asks for, and how many of the first ones are only the player
// finding the beat.
inline constexpr std::size_t ROUND_TAPS = 20;
inline constexpr std::size_t DROPPED_TAPS = 4;
// A round whose taps stray from their median by more than this (the median
// absolute deviation) says too little to be used.
inline constexpr double MAX_DEVIATION = 0.040;

// How far `seconds` lies after the nearest beat of a pulse that beats at
// every multiple of BEAT_SECONDS: -BEAT_SECONDS / 2 up to BEAT_SECONDS / 2.
double beat_error(double seconds);

// The median of the values (the mean of the middle two for an even count); none when there are none.
std::optional<double> median(std::vector<double> values);

struct RoundResult {
    double median = 0.0;     // seconds the taps came after the beat, typically
    double deviation = 0.0;  // their median absolute deviation from that
    bool accepted = false;   // at most MAX_DEVIATION
};

// What a round's tap errors say, the first DROPPED_TAPS left out; none with
// no taps beyond them.
std::optional<RoundResult> round_result(std::span<const double> errors);

// The audio offset in whole milliseconds within the save's range: how much
// later the player taps to what is heard than to what is seen.
std::int32_t offset_from(const RoundResult& heard, const RoundResult& seen);

}  // namespace velorinth::sync
