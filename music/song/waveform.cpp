// Waveforms, curves and wave-table sampling.
#include "music/song/waveform.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "music/song/sample_count.hpp"

namespace velorinth::music {

namespace {

using WaveFunction = float (*)(float);

// Computes waveforms and ramp curves and samples them into one-period tables. The name test and
// the table builder both search `STANDARD_WAVES`, so an entry there serves both. Custom waves go
// through `sample_wave`, which asks `sample_wave_at` for each entry, and `shape_curve` bends the
// segments between points.
struct NamedWave {
    std::string_view name;
    WaveFunction function;
};

constexpr std::array<NamedWave, 6> STANDARD_WAVES{{
    {"sine", sine_wave},
    {"triangle", triangle_wave},
    {"hard_square", hard_square_wave},
    {"saw", saw_wave},
    {"soft_square", soft_square_wave},
    {"hill", hill_wave},
}};

}  // namespace

// Each shape runs from 0 to 1; at t = 0.5 ease-in gives about 0.29, ease-out 0.71, the other two
// 0.5.
float shape_curve(Curve curve, float t) {
    constexpr float pi = std::numbers::pi_v<float>;
    if (curve.ease_in && curve.ease_out) return (1.0f - std::cos(pi * t)) / 2.0f;
    if (curve.ease_in) return 1.0f - std::cos(t * pi / 2.0f);
    if (curve.ease_out) return std::sin(t * pi / 2.0f);
    return t;
}

// Truncation keeps the sign, so a negative phase gives a fraction of 0 or below.
float period_fraction(float x) {
    const float cycles = x / TWO_PI;
    return cycles - std::trunc(cycles);
}

float sine_wave(float x) {
    return std::sin(x);
}

float saw_wave(float x) {
    return 2.0f * period_fraction(x) - 1.0f;
}

float triangle_wave(float x) {
    const float p = period_fraction(x);
    // The three lines meet at 1 for p = 0.25 and at -1 for p = 0.75.
    if (p < 0.25f) return 4.0f * p;
    if (p < 0.75f) return 2.0f - 4.0f * p;
    return 4.0f * p - 4.0f;
}

float hard_square_wave(float x) {
    return period_fraction(x) < 0.5f ? 1.0f : -1.0f;
}

float soft_square_wave(float x) {
    const float s = std::sin(x);
    return 1.5f * s / (2.0f * std::fabs(s) + 1.0f);
}

float hill_wave(float x) {
    // Halving the phase and folding the sign leaves one hump per period: -1 at phase 0, 1 at π.
    return 2.0f * std::fabs(std::sin(x / 2.0f)) - 1.0f;
}

bool is_standard_waveform(std::string_view name) {
    for (const NamedWave& wave : STANDARD_WAVES) {
        if (wave.name == name) return true;
    }
    return false;
}

std::optional<WaveTable> standard_waveform(std::string_view name, std::size_t size) {
    for (const NamedWave& wave : STANDARD_WAVES) {
        if (wave.name != name) continue;
        WaveTable table(size);
        for (std::size_t i = 0; i < size; ++i) {
            table[i] = wave.function(static_cast<float>(i) * TWO_PI / static_cast<float>(size));
        }
        return table;
    }
    return std::nullopt;
}

WaveTable pulse_table(float duty, std::size_t size) {
    WaveTable table(size);
    for (std::size_t i = 0; i < size; ++i) {
        table[i] = static_cast<float>(i) / static_cast<float>(size) < duty ? 1.0f : -1.0f;
    }
    return table;
}

WaveTable sample_wave(std::span<const WavePoint> points, std::size_t size) {
    if (points.empty()) return {};
    if (points.size() == 1) return WaveTable(size, points.front().y);
    WaveTable table(size);
    for (std::size_t i = 0; i < size; ++i) {
        table[i] = sample_wave_at(points, static_cast<float>(i) / static_cast<float>(size));
    }
    return table;
}

float sample_wave_at(std::span<const WavePoint> points, float x) {
    if (points.empty()) return 0.0f;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const WavePoint& a = points[k];
        const WavePoint& b = points[k + 1];
        // Half-open segments let two points share an x as a sudden step: the empty segment never
        // matches, and x takes the later point's value.
        if (a.x <= x && x < b.x) {
            const float u = a.x == b.x ? 1.0f : (x - a.x) / (b.x - a.x);
            return a.y + (b.y - a.y) * shape_curve(a.curve, u);
        }
    }
    const WavePoint& first = points.front();
    const WavePoint& last = points.back();
    // The wrap segment runs past 1: with first.x 0.1 and last.x 0.9 the gap is 0.2, so x = 0.05
    // counts as 1.05 and u is 0.75.
    const float gap = first.x + 1.0f - last.x;
    // Without a gap, as with points at 0 and 1, u stays 1 and the first point's value results,
    // with no division by zero.
    float u = 1.0f;
    if (gap > 0.0f) u = ((x < first.x ? x + 1.0f : x) - last.x) / gap;
    return last.y + (first.y - last.y) * shape_curve(last.curve, u);
}

}  // namespace velorinth::music
