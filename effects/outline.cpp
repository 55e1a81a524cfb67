// Polyline outlining, arc sampling and mote shapes.
#include "effects/outline.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorinth::effects {

namespace {
constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0f * PI;
constexpr int SEGMENTS_PER_TURN = 72;
}  // namespace

float taper_at(Taper taper, std::size_t k, std::size_t n, bool closed) {
    if (taper == Taper::none) return 1.0f;
    // An open line reaches t = 1 at its last point, k = n - 1; a closed one reaches it at k = n,
    // the extra step with which stroke_into returns to the first point. The inner guard avoids
    // dividing by zero for a single point.
    const float denominator = closed ? static_cast<float>(n) : static_cast<float>(n > 1 ? n - 1 : 1);
    const float t = static_cast<float>(k) / denominator;
    // In float, the sine at t = 1 comes out slightly below zero, and a negative base with a
    // fractional power would give NaN, hence the max.
    if (taper == Taper::bell) return std::pow(std::max(std::sin(PI * t), 0.0f), 0.75f);
    return std::sqrt(std::clamp(1.0f - t, 0.0f, 1.0f));
}

std::vector<Vec2> stroke(std::span<const Vec2> points, bool closed, float half_width, Taper taper) {
    std::vector<Vec2> out;
    const std::size_t n = points.size();
    stroke_into(out, points, closed, half_width, [&](std::size_t k) { return taper_at(taper, k, n, closed); });
    return out;
}

std::vector<std::vector<Vec2>> Arc::outlines(const Arc& arc) {
    std::vector<std::vector<Vec2>> result;
    if (arc.width <= 0.0f || arc.radius <= 0.0f || arc.fill <= 0.0f || arc.sweep == 0.0f) return result;
    const std::uint32_t dashes = std::max<std::uint32_t>(arc.dashes, 1);
    const float slot = arc.sweep / static_cast<float>(dashes);
    // Each dash fills the leading part of its slot and leaves the rest as a gap. A full turn with
    // 8 dashes and fill 0.5 has slots of 45 degrees, of which 22.5 are drawn.
    const float drawn = std::min(arc.fill, 1.0f) * slot;
    // Only an unbroken, untapered full turn is stroked as a closed line; everything else has two
    // ends.
    const bool ring = arc.dashes < 2 && arc.taper == Taper::none && arc.fill >= 1.0f && std::fabs(arc.sweep) >= TAU;
    // Segments follow the drawn angle: 22.5 degrees give 72 / 16 = 4.5, rounded up to 5. At least
    // two are kept so that a short dash has a middle point; with ends alone, a bell taper would
    // have no width anywhere. The absolute value allows a negative sweep.
    const auto segments = static_cast<std::uint32_t>(
        std::max(2.0f, std::ceil(std::fabs(drawn) / TAU * static_cast<float>(SEGMENTS_PER_TURN))));
    std::vector<Vec2> points;
    for (std::uint32_t i = 0; i < dashes; ++i) {
        const float a = arc.start + static_cast<float>(i) * slot;
        points.clear();
        // A closed ring leaves out the end point, which would repeat the first one after a full
        // turn.
        const std::uint32_t count = ring ? segments : segments + 1;
        for (std::uint32_t j = 0; j < count; ++j) {
            const float theta = a + drawn * static_cast<float>(j) / static_cast<float>(segments);
            points.push_back({arc.radius * std::cos(theta - PI / 2), arc.radius * std::sin(theta - PI / 2)});
        }
        result.push_back(stroke(points, ring, arc.width / 2, arc.taper));
    }
    return result;
}

std::vector<Vec2> Mark::outline(const Mark& mark, Vec2 position, float size, float angle) {
    std::vector<Vec2> unit;
    auto on_circle = [&](std::uint32_t count, float radius_even, float radius_odd) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const float theta = TAU * static_cast<float>(i) / static_cast<float>(count) - PI / 2;
            // Even points take the first radius and odd points the second, which makes a star when
            // they differ. Point 0 lies at the top.
            const float r = i % 2 == 0 ? radius_even : radius_odd;
            unit.push_back({r * std::cos(theta), r * std::sin(theta)});
        }
    };
    switch (mark.kind) {
        case polygon:
            on_circle(std::max<std::uint32_t>(mark.count, 3), 1.0f, 1.0f);
            break;
        case star:
            on_circle(2 * std::max<std::uint32_t>(mark.count, 2), 1.0f, mark.inner);
            break;
        case lozenge:
            unit = {{0.0f, -1.0f}, {0.6f, 0.0f}, {0.0f, 1.0f}, {-0.6f, 0.0f}};
            break;
        case rounded_square: {
            // 0.7071 is half the side of a square whose corners lie on the unit circle. Roundness
            // 0 puts all four points of a corner on that corner; roundness 1 moves the centres to
            // the origin and leaves a circle of radius 0.7071.
            const float e = std::clamp(mark.roundness, 0.0f, 1.0f) * 0.7071f;
            const float c = 0.7071f - e;
            // Corners clockwise from the top right, matching the arc angles below.
            const Vec2 centres[4] = {{c, -c}, {c, c}, {-c, c}, {-c, -c}};
            for (int k = 0; k < 4; ++k) {
                for (int j = 0; j <= 3; ++j) {
                    const float theta = (static_cast<float>(k) + static_cast<float>(j) / 3.0f) * PI / 2 - PI / 2;
                    unit.push_back(centres[k] + Vec2{e * std::cos(theta), e * std::sin(theta)});
                }
            }
            break;
        }
        // Takes dot and any kind value without a case of its own.
        default:
            on_circle(16, 1.0f, 1.0f);
            break;
    }
    const float cos_a = std::cos(angle);
    const float sin_a = std::sin(angle);
    for (Vec2& p : unit) {
        // Turns and scales about the origin before moving, so the position is not affected by size
        // or angle.
        p = Vec2{p.x * cos_a - p.y * sin_a, p.x * sin_a + p.y * cos_a} * size + position;
    }
    return unit;
}

}  // namespace velorinth::effects
