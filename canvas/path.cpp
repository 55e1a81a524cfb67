// Path building and paint construction. Curves are flattened right here, with a
// segment count chosen from the radius in pixels, so that the canvas and its
// tessellator deal only in polylines.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/canvas.hpp"
#include "canvas/internal/geometry.hpp"

namespace velorinth::canvas {

void Path::move_to(Vec2 point) {
    SubPath sub;
    sub.first = static_cast<std::uint32_t>(points_.size());
    sub.count = 1;
    sub_paths_.push_back(sub);
    points_.push_back(point);
    open_ = true;
}

void Path::line_to(Vec2 point) {
    if (!open_) {
        // After a close (or on an empty path) a line starts where the last
        // sub-path started, as 2D canvases conventionally do.
        Vec2 start = sub_paths_.empty() ? point : points_[sub_paths_.back().first];
        move_to(start);
    }
    points_.push_back(point);
    ++sub_paths_.back().count;
}

void Path::close() {
    if (open_ && !sub_paths_.empty()) sub_paths_.back().closed = true;
    open_ = false;
}

void Path::clear() {
    points_.clear();
    sub_paths_.clear();
    open_ = false;
}

void Path::rect(Vec2 position, Vec2 size) {
    move_to(position);
    line_to({position.x + size.x, position.y});
    line_to({position.x + size.x, position.y + size.y});
    line_to({position.x, position.y + size.y});
    close();
    sub_paths_.back().convex = true;
}

void Path::arc(Vec2 centre, Vec2 radii, float start, float sweep, bool start_new) {
    float radius = std::max(std::abs(radii.x), std::abs(radii.y));
    int full = detail::circle_segments(radius);
    int steps = std::max(1, static_cast<int>(std::ceil(full * std::abs(sweep) / (2.0f * std::numbers::pi_v<float>))));
    for (int i = 0; i <= steps; ++i) {
        float angle = start + sweep * static_cast<float>(i) / static_cast<float>(steps);
        Vec2 point{centre.x + radii.x * std::cos(angle), centre.y + radii.y * std::sin(angle)};
        if (i == 0 && start_new) {
            move_to(point);
        } else {
            line_to(point);
        }
    }
}

void Path::rounded_rect(Vec2 position, Vec2 size, float radius) {
    float limit = std::min(std::abs(size.x), std::abs(size.y)) * 0.5f;
    float r = std::clamp(radius, 0.0f, limit);
    if (r <= 0.0f) {
        rect(position, size);
        return;
    }
    // Normalise a negative size so corners stay inside the box.
    Vec2 low{std::min(position.x, position.x + size.x), std::min(position.y, position.y + size.y)};
    Vec2 high{std::max(position.x, position.x + size.x), std::max(position.y, position.y + size.y)};
    constexpr float PI = std::numbers::pi_v<float>;
    arc({high.x - r, low.y + r}, {r, r}, -PI / 2, PI / 2, true);
    arc({high.x - r, high.y - r}, {r, r}, 0, PI / 2, false);
    arc({low.x + r, high.y - r}, {r, r}, PI / 2, PI / 2, false);
    arc({low.x + r, low.y + r}, {r, r}, PI, PI / 2, false);
    close();
    sub_paths_.back().convex = true;
}

void Path::circle(Vec2 centre, float radius) {
    ellipse(centre, {radius, radius});
    if (radius > 0.0f) {
        sub_paths_.back().centre = centre;
        sub_paths_.back().radius = radius;
    }
}

void Path::ellipse(Vec2 centre, Vec2 radii) {
    float radius = std::max(std::abs(radii.x), std::abs(radii.y));
    int n = detail::circle_segments(radius);
    // The unit vector turns by one step at a time: a rotation per point instead
    // of a sine and a cosine (the drift over 512 steps stays far below a pixel).
    float step = 2.0f * std::numbers::pi_v<float> / static_cast<float>(n);
    float c = std::cos(step);
    float s = std::sin(step);
    Vec2 direction{1.0f, 0.0f};
    move_to({centre.x + radii.x, centre.y});
    for (int i = 1; i < n; ++i) {
        direction = {direction.x * c - direction.y * s, direction.x * s + direction.y * c};
        points_.push_back({centre.x + radii.x * direction.x, centre.y + radii.y * direction.y});
    }
    sub_paths_.back().count = static_cast<std::uint32_t>(n);
    close();
    sub_paths_.back().convex = true;
}

Paint Paint::solid(Rgba colour) {
    Paint paint;
    paint.stops[0] = {0.0f, colour};
    return paint;
}

Paint Paint::linear(Vec2 start, Vec2 end, Rgba from, Rgba to) {
    const GradientStop stops[] = {{0.0f, from}, {1.0f, to}};
    return linear(start, end, stops);
}

Paint Paint::radial(Vec2 centre, float inner_radius, float outer_radius, Rgba inner, Rgba outer) {
    const GradientStop stops[] = {{0.0f, inner}, {1.0f, outer}};
    return radial(centre, inner_radius, outer_radius, stops);
}

namespace {
void copy_stops(Paint& paint, std::span<const GradientStop> stops) {
    std::size_t count = std::min(stops.size(), Paint::MAX_STOPS);
    if (count == 0) {
        paint.stops[0] = {0.0f, Rgba{0, 0, 0, 0}};
        paint.stop_count = 1;
        return;
    }
    float previous = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        // Offsets must not go backwards; a stop that does is moved up to its predecessor.
        float offset = std::clamp(stops[i].offset, 0.0f, 1.0f);
        offset = std::max(offset, previous);
        previous = offset;
        paint.stops[i] = {offset, stops[i].colour};
    }
    paint.stop_count = static_cast<std::uint32_t>(count);
}
}  // namespace

Paint Paint::linear(Vec2 start, Vec2 end, std::span<const GradientStop> stops) {
    Paint paint;
    paint.kind = Kind::Linear;
    paint.start = start;
    paint.end = end;
    copy_stops(paint, stops);
    return paint;
}

Paint Paint::radial(Vec2 centre, float inner_radius, float outer_radius, std::span<const GradientStop> stops) {
    Paint paint;
    paint.kind = Kind::Radial;
    paint.start = centre;
    paint.inner_radius = std::max(inner_radius, 0.0f);
    paint.outer_radius = std::max(outer_radius, 0.0f);
    copy_stops(paint, stops);
    return paint;
}

Paint Paint::lit(Vec2 centre, float radius, Rgba colour) const {
    Paint paint = *this;
    paint.light = {centre, std::max(radius, 0.0f), colour};
    return paint;
}

}  // namespace velorinth::canvas
