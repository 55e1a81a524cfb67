// Template body of `stroke_into`, kept out of the interface header.
#pragma once

#include <algorithm>
#include <cmath>

namespace velorinth::effects {

namespace detail {
inline Vec2 unit_or_zero(Vec2 v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y);
    // Coincident points and non-finite lengths give a zero direction instead of a division that
    // yields NaN.
    if (!(len > 0.0f) || !std::isfinite(len)) return {0.0f, 0.0f};
    return {v.x / len, v.y / len};
}
}  // namespace detail

template <typename Profile>
void stroke_into(std::vector<Vec2>& out, std::span<const Vec2> points, bool closed, float half_width, Profile profile) {
    const std::size_t n = points.size();
    if (n < 2) return;
    // A closed line visits its first point again at the end, so both sides run all the way round.
    const std::size_t steps = closed ? n + 1 : n;
    const std::size_t base = out.size();
    // New points go after what out already holds. The resize may reallocate, so the input points
    // must not lie in out itself.
    out.resize(base + 2 * steps);
    for (std::size_t step = 0; step < steps; ++step) {
        const std::size_t k = step % n;
        const Vec2 p = points[k];
        Vec2 d_in;
        Vec2 d_out;
        if (closed) {
            d_in = detail::unit_or_zero(p - points[(k + n - 1) % n]);
            d_out = detail::unit_or_zero(points[(k + 1) % n] - p);
        } else if (k == 0) {
            d_out = detail::unit_or_zero(points[1] - p);
            d_in = d_out;
        } else if (k == n - 1) {
            d_in = detail::unit_or_zero(p - points[k - 1]);
            d_out = d_in;
        } else {
            d_in = detail::unit_or_zero(p - points[k - 1]);
            d_out = detail::unit_or_zero(points[k + 1] - p);
        }
        // The normal of the summed directions splits the corner evenly. It vanishes when the line
        // doubles straight back, and the outgoing normal then stands in.
        Vec2 v = detail::unit_or_zero({-(d_in.y + d_out.y), d_in.x + d_out.x});
        if (v.x == 0.0f && v.y == 0.0f) v = {-d_out.y, d_out.x};
        const float c = d_out.x * v.y - d_out.y * v.x;
        // c is the cosine of half the turn, so a right angle widens the offset by 1 / 0.7071 =
        // 1.414 to keep the width along both sides. The cap of 2 is reached at a 120 degree turn
        // and stops sharp corners from spiking.
        const float factor = c > 0.0f ? std::min(1.0f / c, 2.0f) : 1.0f;
        const Vec2 o = v * (half_width * profile(step) * factor);
        out[base + step] = p + o;
        // The far side fills from the back, so the two sides form one continuous outline.
        out[base + 2 * steps - 1 - step] = p - o;
    }
}

}  // namespace velorinth::effects
