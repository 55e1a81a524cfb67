// Fill and stroke tessellation on the CPU.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "canvas/internal/geometry.hpp"

namespace velorinth::canvas::detail {

namespace {

constexpr float TOLERANCE = 0.2f;  // pixels between a chord and its arc
constexpr float PI = std::numbers::pi_v<float>;

std::uint32_t vertex(Mesh& out, Vec2 p) {
    out.vertices.push_back({p.x, p.y});
    return static_cast<std::uint32_t>(out.vertices.size() - 1);
}

void triangle(Mesh& out, Vec2 a, Vec2 b, Vec2 c) {
    std::uint32_t i = vertex(out, a);
    vertex(out, b);
    vertex(out, c);
    out.indices.insert(out.indices.end(), {i, i + 1, i + 2});
}

void quad(Mesh& out, Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    std::uint32_t i = vertex(out, a);
    vertex(out, b);
    vertex(out, c);
    vertex(out, d);
    out.indices.insert(out.indices.end(), {i, i + 1, i + 2, i, i + 2, i + 3});
}

void disc(Mesh& out, Vec2 centre, float radius, int segments) {
    std::uint32_t middle = vertex(out, centre);
    for (int i = 0; i < segments; ++i) {
        float angle = 2.0f * PI * static_cast<float>(i) / static_cast<float>(segments);
        vertex(out, {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
    }
    for (int i = 0; i < segments; ++i) {
        auto k = static_cast<std::uint32_t>(i);
        auto next = static_cast<std::uint32_t>((i + 1) % segments);
        out.indices.insert(out.indices.end(), {middle, middle + 1 + k, middle + 1 + next});
    }
}

Vec2 normal_of(Vec2 direction) {
    return {-direction.y, direction.x};
}

Vec2 unit(Vec2 v) {
    float l = length(v);
    return l > 0.0f ? v / l : Vec2{1.0f, 0.0f};
}

float cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}

}  // namespace

int circle_segments(float radius) {
    if (!(radius > TOLERANCE)) return 8;
    float step = 2.0f * std::acos(1.0f - TOLERANCE / radius);
    int n = static_cast<int>(std::ceil(2.0f * PI / step));
    return std::clamp(n, 8, 512);
}

namespace {

struct Box {
    Vec2 min;
    Vec2 max;
};

// Same turn at every vertex, and each coordinate changing direction at most
// twice around the loop (which rules out stars that turn one way throughout).
bool is_convex(std::span<const Vec2> points) {
    std::size_t n = points.size();
    if (n < 3) return false;
    int turn = 0;
    int x_flips = 0;
    int y_flips = 0;
    float previous_dx = 0;
    float previous_dy = 0;
    for (std::size_t i = 0; i < n + 1; ++i) {
        Vec2 a = points[i % n];
        Vec2 b = points[(i + 1) % n];
        Vec2 c = points[(i + 2) % n];
        float z = cross(b - a, c - b);
        if (z != 0.0f) {
            int sign = z > 0.0f ? 1 : -1;
            if (turn != 0 && sign != turn) return false;
            turn = sign;
        }
        float dx = b.x - a.x;
        float dy = b.y - a.y;
        if (dx != 0.0f) {
            if (previous_dx != 0.0f && (dx > 0.0f) != (previous_dx > 0.0f)) ++x_flips;
            previous_dx = dx;
        }
        if (dy != 0.0f) {
            if (previous_dy != 0.0f && (dy > 0.0f) != (previous_dy > 0.0f)) ++y_flips;
            previous_dy = dy;
        }
    }
    return turn != 0 && x_flips <= 2 && y_flips <= 2;
}

Box bounds(std::span<const Vec2> points) {
    Box box{points[0], points[0]};
    for (Vec2 p : points) {
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y)};
    }
    return box;
}

struct Shape {
    Box box;
    std::uint32_t sub = 0;
    bool direct = false;
};

// Clears `direct` on every shape whose box touches another's: a sweep along x
// over the boxes sorted by their left edge. A pile of shapes stacked in one
// column would make the sweep quadratic; past a budget every shape is sent
// through the stencil instead, which is always correct.
void mark_overlaps(std::vector<Shape>& shapes) {
    std::ranges::sort(shapes, {}, [](const Shape& s) { return s.box.min.x; });
    std::size_t budget = 64 * shapes.size();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        for (std::size_t j = i + 1; j < shapes.size() && shapes[j].box.min.x <= shapes[i].box.max.x; ++j) {
            if (budget-- == 0) {
                for (auto& s : shapes) s.direct = false;
                return;
            }
            if (shapes[j].box.min.y <= shapes[i].box.max.y && shapes[i].box.min.y <= shapes[j].box.max.y) {
                shapes[i].direct = false;
                shapes[j].direct = false;
            }
        }
    }
}

void fan(Mesh& out, std::span<const Vec2> points, Vec2 offset) {
    auto base = static_cast<std::uint32_t>(out.vertices.size());
    for (Vec2 p : points) vertex(out, p + offset);
    for (std::uint32_t i = 1; i + 1 < points.size(); ++i) {
        out.indices.insert(out.indices.end(), {base, base + i, base + i + 1});
    }
}

}  // namespace

FillSplit tessellate_fill(const Path& path, Vec2 offset, Mesh& out) {
    auto points = path.points();
    auto subs = path.sub_paths();
    // Scratch kept across calls so a steady frame does not allocate.
    static thread_local std::vector<Shape> shapes;
    shapes.clear();
    for (std::uint32_t i = 0; i < subs.size(); ++i) {
        if (subs[i].count < 3) continue;
        auto span = points.subspan(subs[i].first, subs[i].count);
        shapes.push_back({bounds(span), i, subs[i].convex || is_convex(span)});
    }
    if (shapes.size() > 1) mark_overlaps(shapes);
    FillSplit split;
    auto start = out.indices.size();
    for (const auto& shape : shapes) {
        if (shape.direct) fan(out, points.subspan(subs[shape.sub].first, subs[shape.sub].count), offset);
    }
    split.direct = static_cast<std::uint32_t>(out.indices.size() - start);
    for (const auto& shape : shapes) {
        if (!shape.direct) fan(out, points.subspan(subs[shape.sub].first, subs[shape.sub].count), offset);
    }
    split.stencilled = static_cast<std::uint32_t>(out.indices.size() - start) - split.direct;
    return split;
}

void tessellate_stroke(const Path& path, Vec2 offset, const StrokeStyle& style, Mesh& out) {
    if (!(style.width > 0.0f)) return;
    float half = style.width * 0.5f;
    int round_segments = circle_segments(half);
    // A turn this small leaves a gap narrower than the tolerance; a bevel closes it.
    float smooth_turn = 2.0f * std::acos(std::max(0.0f, 1.0f - TOLERANCE / half));
    // Scratch kept across calls so a steady frame does not allocate.
    static thread_local std::vector<Vec2> line;
    auto points = path.points();
    for (const auto& sub : path.sub_paths()) {
        line.clear();
        for (std::uint32_t i = 0; i < sub.count; ++i) {
            Vec2 p = points[sub.first + i] + offset;
            if (line.empty() || !(line.back() == p)) line.push_back(p);
        }
        bool closed = sub.closed;
        if (closed && line.size() > 1 && line.front() == line.back()) line.pop_back();
        std::size_t n = line.size();
        if (n < 2) continue;
        if (n == 2) closed = false;  // a closed two-point line is the same segment twice
        std::size_t segments = closed ? n : n - 1;
        for (std::size_t i = 0; i < segments; ++i) {
            Vec2 a = line[i];
            Vec2 b = line[(i + 1) % n];
            Vec2 side = normal_of(unit(b - a)) * half;
            quad(out, a + side, b + side, b - side, a - side);
        }
        // Joins at every vertex between two segments.
        std::size_t first_join = closed ? 0 : 1;
        std::size_t last_join = closed ? n : n - 1;
        for (std::size_t i = first_join; i < last_join; ++i) {
            Vec2 p = line[i];
            Vec2 in = unit(p - line[(i + n - 1) % n]);
            Vec2 out_direction = unit(line[(i + 1) % n] - p);
            float turn = std::acos(std::clamp(dot(in, out_direction), -1.0f, 1.0f));
            // The outer side of the turn is where the two offset edges leave a gap.
            float outer = cross(in, out_direction) > 0.0f ? -1.0f : 1.0f;
            Vec2 from = p + normal_of(in) * (half * outer);
            Vec2 to = p + normal_of(out_direction) * (half * outer);
            if (style.join == LineJoin::Round && turn > smooth_turn) {
                disc(out, p, half, round_segments);
            } else if (style.join == LineJoin::Miter && turn > 1e-4f) {
                // Miter length over line width is 1 / sin(theta / 2), theta the inner angle.
                float inner_angle = PI - turn;
                float ratio = 1.0f / std::max(std::sin(inner_angle * 0.5f), 1e-6f);
                if (ratio <= style.miter_limit) {
                    Vec2 bisector = unit(from + to - p * 2.0f);
                    Vec2 tip = p + bisector * (half * ratio);
                    quad(out, p, from, tip, to);
                } else {
                    triangle(out, p, from, to);
                }
            } else {
                triangle(out, p, from, to);
            }
        }
        if (!closed) {
            Vec2 start_direction = unit(line[1] - line[0]);
            Vec2 end_direction = unit(line[n - 1] - line[n - 2]);
            if (style.cap == LineCap::Round) {
                disc(out, line[0], half, round_segments);
                disc(out, line[n - 1], half, round_segments);
            } else if (style.cap == LineCap::Square) {
                Vec2 s = normal_of(start_direction) * half;
                Vec2 back = line[0] - start_direction * half;
                quad(out, back + s, line[0] + s, line[0] - s, back - s);
                Vec2 e = normal_of(end_direction) * half;
                Vec2 ahead = line[n - 1] + end_direction * half;
                quad(out, line[n - 1] + e, ahead + e, ahead - e, line[n - 1] - e);
            }
        }
    }
}

}  // namespace velorinth::canvas::detail
