// Waveforms, ramp curves and 256-entry wave tables: the oscillator material every
// voice and modulation reads. Everything here is 32-bit float arithmetic so that
// rendered music is bit-identical on every machine.
#pragma once

#include <cstddef>
#include <numbers>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// Linear-interpolated lookup at phase x (radians, any sign); the last entry
// interpolates towards the first. An empty table gives 0.
float table_sample(std::span<const float> table, float x);

}  // namespace velorinth::music
