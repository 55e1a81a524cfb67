// Drawing a batch: the solid layer, then every additive layer in a fixed order
// with a fixed set of paints, in one colour.
#include <algorithm>

#include "canvas/canvas.hpp"
#include "effects/batch.hpp"

namespace velorinth::effects {

namespace {

// Red, green and blue towards white by t; alpha kept.
Rgba towards_white(Rgba c, float t) {
    // Each channel covers the fraction t of its distance to 1, so 0.2 at t = 0.25 becomes 0.2 +
    // 0.8 * 0.25 = 0.4.
    return {c.r + (1.0f - c.r) * t, c.g + (1.0f - c.g) * t, c.b + (1.0f - c.b) * t, c.a};
}

Rgba with_alpha(Rgba c, float alpha) { return {c.r, c.g, c.b, alpha}; }

void build_path(const LayerPath& layer, canvas::Path& path) {
    path.clear();
    // Each polygon begins where the previous one ended: ends of 4 and 7 give points 0..3 and 4..6.
    // The first point is read before any bound is compared, so a polygon needs at least one point.
    std::uint32_t begin = 0;
    for (std::uint32_t end : layer.ends) {
        path.move_to(layer.points[begin]);
        for (std::uint32_t i = begin + 1; i < end; ++i) path.line_to(layer.points[i]);
        path.close();
        begin = end;
    }
    for (const auto& [x, y, radius] : layer.circles) path.circle({x, y}, radius);
}

void fill_layer(canvas::Canvas& canvas, canvas::Path& path, const LayerPath& layer, Rgba colour) {
    // The negated comparison also skips a NaN alpha.
    if (layer.empty() || !(colour.a > 0.0f)) return;
    build_path(layer, path);
    canvas.fill(path, canvas::Paint::solid(colour));
}

}  // namespace

void flush(const Batch& batch, canvas::Canvas& canvas, Rgba colour) {
    if (batch.empty()) return;
    canvas::Path path;
    fill_layer(canvas, path, batch.solid, colour);

    // The solid layer is already down in the caller's blend mode; the additive mode set next lasts
    // until the restore.
    canvas.save();
    canvas.set_blend(canvas::Blend::additive());
    for (const Halo& halo : batch.halos) {
        const canvas::GradientStop stops[3] = {
            {0.0f, with_alpha(colour, colour.a * 0.4f * halo.strength)},
            {0.5f, with_alpha(colour, colour.a * 0.15f * halo.strength)},
            {1.0f, with_alpha(colour, 0.0f)},
        };
        path.clear();
        path.circle(halo.centre, halo.radius);
        canvas.fill(path, canvas::Paint::radial(halo.centre, 0.0f, halo.radius, stops));
    }
    for (int q = 0; q < 4; ++q) {
        // x is the middle of the quarter: 0.125, 0.375, 0.625, 0.875. Quarter 0 is therefore 0.75
        // towards white at 0.875 of the alpha, while quarter 3 keeps the plain colour at 0.125.
        const float x = (static_cast<float>(q) + 0.5f) / 4.0f;
        const Rgba spark = towards_white(colour, std::clamp(1.0f - 2.0f * x, 0.0f, 1.0f));
        fill_layer(canvas, path, batch.sparks[static_cast<std::size_t>(q)],
                   with_alpha(spark, colour.a * std::clamp(1.0f - x, 0.0f, 1.0f)));
    }
    const Rgba arc = towards_white(colour, 0.25f);
    // Arcs run the other way from sparks: a higher quarter is brighter, from 0.125 up to 0.875 of
    // the alpha.
    for (int q = 0; q < 4; ++q) {
        fill_layer(canvas, path, batch.arcs[static_cast<std::size_t>(q)],
                   with_alpha(arc, colour.a * (static_cast<float>(q) + 0.5f) / 4.0f));
    }
    canvas.restore();
}

}  // namespace velorinth::effects
