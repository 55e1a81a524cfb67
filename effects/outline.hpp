// Outline geometry for the effects batch: every ring, trail and spiral arm is
// turned into a filled polygon so that thousands of pieces share one fill per
// layer and lines can taper. Pure geometry; nothing here touches the GPU.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "canvas/vec2.hpp"

namespace velorinth::effects {

// Width profile along a polyline.
enum class Taper : std::uint8_t {
    none,  // constant width
    bell,  // zero at both ends, full in the middle
    fade,  // full at the start, zero at the end
};

// Width factor at point k of n (t = k/(n-1) open, k/n closed).
float taper_at(Taper taper, std::size_t k, std::size_t n, bool closed);

// Outline of a variable-width polyline: the left side in order, then the right
// side reversed. `profile(k)` gives the width factor at point k. Empty for < 2 points.
template <typename Profile>
void stroke_into(std::vector<Vec2>& out, std::span<const Vec2> points, bool closed, float half_width, Profile profile);

std::vector<Vec2> stroke(std::span<const Vec2> points, bool closed, float half_width, Taper taper);

// A ring segment in spot units (the spot radius is 1). Angle 0 is the top,
// angles grow clockwise on screen.
struct Arc {
    float radius = 1.0f;
    float width = 0.1f;
    float start = 0.0f;
    float sweep = 6.2831853f;
    std::uint32_t dashes = 1;
    float fill = 1.0f;
    Taper taper = Taper::none;

    // One outline polygon per drawn dash, in spot units.
    static std::vector<std::vector<Vec2>> outlines(const Arc& arc);
};

// The shape of an orbiting mote, unit size, pointing up.
struct Mark {
    enum Kind : std::uint8_t { dot = 0, polygon = 1, star = 2, lozenge = 3, rounded_square = 4 };
    std::uint8_t kind = dot;
    std::uint32_t count = 0;  // points or sides
    float roundness = 0.0f;   // rounded square only (stands in place of the count)
    float inner = 0.5f;       // star only: inner radius ratio

    // The mark scaled by `size`, turned by `angle`, placed at `position`.
    static std::vector<Vec2> outline(const Mark& mark, Vec2 position, float size, float angle);
};

}  // namespace velorinth::effects

#include "effects/outline_inl.hpp"
