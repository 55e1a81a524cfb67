// Fill and stroke tessellation on the CPU.
#include <algorithm>
#include <cmath>
#include <numbers>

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

void tessellate_fill(const Path& path, Vec2 offset, Mesh& out) {
    auto points = path.points();
    for (const auto& sub : path.sub_paths()) {
        if (sub.count < 3) continue;
        auto base = static_cast<std::uint32_t>(out.vertices.size());
        for (std::uint32_t i = 0; i < sub.count; ++i)
            vertex(out, points[sub.first + i] + offset);
        for (std::uint32_t i = 1; i + 1 < sub.count; ++i) {
            out.indices.insert(out.indices.end(), {base, base + i, base + i + 1});
        }
    }
}

bool is_convex(const Path& path) {
    if (path.sub_paths().size() != 1) return false;
    const auto& sub = path.sub_paths()[0];
    if (sub.count < 3) return false;
    auto points = path.points().subspan(sub.first, sub.count);
    std::size_t n = points.size();
    // Same turn at every vertex, and each coordinate changing direction at most
    // twice around the loop (which rules out stars that turn one way throughout).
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
