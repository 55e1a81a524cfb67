// Waveforms, ramp curves and 256-entry wave tables: the oscillator material every
// voice and modulation reads. Everything here is 32-bit float arithmetic so that
// rendered music is bit-identical on every machine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "music/song/sample_count.hpp"
#include "music/song/sound.hpp"

namespace velorinth::music {

inline constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

// One period of a waveform, or a modulation's wave, sampled at even phase steps.
using WaveTable = std::vector<float>;

// Shapes a fraction t in 0..1 along the curve (linear, ease-in, ease-out or ease).
float shape_curve(Curve curve, float t);

// Fractional position of phase x (radians) within its period: x/2π − trunc(x/2π).
float period_fraction(float x);

// The six built-in waveforms, each a function of the phase in radians.
float sine_wave(float x);
float saw_wave(float x);
float triangle_wave(float x);
float hard_square_wave(float x);
float soft_square_wave(float x);  // peaks at ±0.5
float hill_wave(float x);

// True for the six built-in waveform names.
bool is_standard_waveform(std::string_view name);

// A table of `size` entries of the named built-in waveform; none for any other name.
std::optional<WaveTable> standard_waveform(std::string_view name, std::size_t size);

// Entry i is +1 while i/size is below `duty`, else −1.
WaveTable pulse_table(float duty, std::size_t size);

// A custom wave sampled into `size` entries; empty for no points, constant for one.
WaveTable sample_wave(std::span<const WavePoint> points, std::size_t size);

// Value of a custom wave at x in 0..1, wrapping from the last point back to the first.
float sample_wave_at(std::span<const WavePoint> points, float x);

// fmod(x, 2π) in single precision, computed faster than the library call for
// the phases voices reach. The remainder of two floats is exact and fits a
// float; below 2^24 the quotient times 2π and the differences are exact in
// double, so the result is the same bits as std::fmod.
inline float phase_remainder(float x) {
    if (!(std::fabs(x) < 16777216.0f)) return std::fmod(x, TWO_PI);
    if (x >= 0.0f && x < TWO_PI) return x;
    const double period = static_cast<double>(TWO_PI);
    const double value = static_cast<double>(x);
    // Multiplying by the reciprocal may leave the quotient one off (never more
    // below 2^24); the corrections below put the remainder back in range. The
    // quotient is far inside a 64-bit integer, so converting to one truncates
    // exactly, without the library call std::trunc costs on plain x86-64.
    constexpr double inverse_period = 1.0 / static_cast<double>(TWO_PI);
    double r = value - static_cast<double>(static_cast<std::int64_t>(value * inverse_period)) * period;
    if (x >= 0.0f) {
        if (r < 0.0) r += period;
        if (r >= period) r -= period;
    } else {
        if (r > 0.0) r -= period;
        if (r <= -period) r += period;
    }
    // The remainder keeps the sign of x, even when it is zero.
    return std::copysign(static_cast<float>(r), x);
}

// Linear-interpolated lookup at phase x (radians, any sign); the last entry
// interpolates towards the first. An empty table gives 0. Inline: voices call
// it for every harmonic of every sample.
inline float table_sample(std::span<const float> table, float x) {
    if (table.empty()) return 0.0f;
    float p = phase_remainder(x);
    if (p < 0.0f) p += TWO_PI;
    // The length and the index convert to float through a signed integer: the same
    // value (both are far below 2^63) in one instruction instead of the several an
    // unsigned 64-bit conversion takes.
    const std::size_t n = table.size();
    const float c = static_cast<float>(static_cast<std::int64_t>(n)) * p / TWO_PI;
    // For the usual c in [0, 2^31) the floor is the truncation to an integer, which
    // is one instruction; anything else (NaN from an infinite phase) takes the
    // saturating path.
    const std::size_t whole = c >= 0.0f && c < 2147483648.0f ? static_cast<std::size_t>(static_cast<std::int32_t>(c))
                                                             : saturating_count(std::floor(c));
    const std::size_t i = std::min(n - 1, whole);
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    return table[i] + (table[j] - table[i]) * (c - static_cast<float>(static_cast<std::int64_t>(i)));
}

}  // namespace velorinth::music
