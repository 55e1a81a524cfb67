// Fills shaded per vertex: a convex interior cut into triangles within which
// the paint is affine (or, for a light, all but affine), each vertex carrying
// the paint's colour there.
//
// The cuts are whole lines applied to every triangle, and an edge is cut at
// one point shared by the triangles on both sides of it, so the mesh never
// opens a crack: an opaque fill drawn this way covers every pixel its plain
// triangles would have.
//
// A large fill over the frame's shaded ground may take a hole out of it (see
// FillSplit::hole): the hole is a rectangle of whole pixels, so that the
// pieces on either side of its edges, cut apart, still share every pixel
// exactly (no pixel centre lies on a whole-pixel line).
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>

#include "canvas/internal/geometry.hpp"

namespace velorinth::canvas::detail {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// Wedges of a light's cone. Across a wedge of angle a the cone bends away
// from the plane through its corners by at most a^2 / 8 of the light; the
// light gets as many wedges as keep that under an eighth of a level. Every
// spoke costs the rasteriser the blocks along it, each shaded twice: the
// arena's light (15 to 25 levels at its centre) takes 26 to 36, where a fixed
// 48 cost the lit sky a sixth more than 24.
constexpr float LIGHT_ERROR = 0.125f / 255.0f;
// A hole in the ground narrower or lower than this, pixels, is not worth
// the pieces it cuts the ground and the fill into.
constexpr float MIN_HOLE = 128.0f;
constexpr int MAX_SPOKES = 64;
static_assert(MAX_SPOKES / 2 <= 32, "a vertex notes its spoke lines in 32 bits");

// A line a.p + b = 0; its positive side is where a.p + b > 0.
struct Line {
    Vec2 a;
    float b = 0;
    float at(Vec2 p) const { return dot(a, p) + b; }
};

struct Triangle {
    std::array<std::uint32_t, 3> corner;
    int wedge = -1;  // the light's wedge it lies in, once known
};

// The edges cut by the lines so far and the point each was cut at: open
// addressing on the edge, cleared slot by slot.
class Cuts {
  public:
    // Room for that many cuts, all forgotten.
    void reset(std::size_t most) {
        for (std::size_t slot : used_)
            keys_[slot] = EMPTY;
        used_.clear();
        std::size_t size = std::bit_ceil(std::max<std::size_t>(64, most * 2));
        if (keys_.size() < size) {
            keys_.assign(size, EMPTY);
            points_.resize(size);
        }
    }
    // The point kept for the edge, or nothing.
    std::optional<std::uint32_t> find(std::uint64_t key) const {
        for (std::size_t slot = first_slot(key);; slot = (slot + 1) & (keys_.size() - 1)) {
            if (keys_[slot] == key) return points_[slot];
            if (keys_[slot] == EMPTY) return std::nullopt;
        }
    }
    void add(std::uint64_t key, std::uint32_t point) {
        std::size_t slot = first_slot(key);
        while (keys_[slot] != EMPTY)
            slot = (slot + 1) & (keys_.size() - 1);
        keys_[slot] = key;
        points_[slot] = point;
        used_.push_back(slot);
    }

  private:
    static constexpr std::uint64_t EMPTY = ~std::uint64_t{0};
    std::size_t first_slot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (keys_.size() - 1);
    }
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> points_;
    std::vector<std::size_t> used_;
};

// Scratch kept across calls so a steady frame does not allocate.
struct ShadeScratch {
    std::vector<Vec2> polygon;  // the part within the frame
    std::vector<Vec2> clipped;
    std::vector<Vec2> points;
    std::vector<std::uint32_t> spokes;  // per point: the spoke lines it lies on, a bit each
    std::vector<Triangle> triangles;
    std::vector<Triangle> next;
    Cuts cuts;
};

// The light's wedges: spoke k leaves the centre at angle 2 pi k / spokes and
// meets the rim at ring[k]. A line through the centre holds spokes j and j +
// lines.
struct Wedges {
    Vec2 centre;
    float radius = 0;
    int spokes = 0;
    int lines = 0;
    std::array<Vec2, MAX_SPOKES> direction{};
    std::array<Vec2, MAX_SPOKES> ring{};

    explicit Wedges(const Shade& shade) : centre(shade.light_centre), radius(shade.light_radius) {
        float brightest = *std::ranges::max_element(shade.light);
        float angle = std::sqrt(8.0f * LIGHT_ERROR / std::max(brightest, LIGHT_ERROR));
        spokes = std::clamp(2 * static_cast<int>(std::ceil(PI / angle)), 8, MAX_SPOKES);
        lines = spokes / 2;
        for (int k = 0; k < spokes; ++k) {
            float a = 2.0f * PI * static_cast<float>(k) / static_cast<float>(spokes);
            direction[static_cast<std::size_t>(k)] = {std::cos(a), std::sin(a)};
            ring[static_cast<std::size_t>(k)] = centre + direction[static_cast<std::size_t>(k)] * radius;
        }
    }
    // The wedge between spoke k and spoke k + 1 that holds p.
    int wedge_of(Vec2 p) const {
        float angle = std::atan2(p.y - centre.y, p.x - centre.x);
        int k = static_cast<int>(std::floor(angle / (2.0f * PI) * static_cast<float>(spokes)));
        return ((k % spokes) + spokes) % spokes;
    }
    // The spoke line j as a line through the centre.
    Line spoke_line(int j) const {
        Vec2 normal = perpendicular(direction[static_cast<std::size_t>(j)]);
        return {normal, -dot(normal, centre)};
    }
    // The chord from ring[k] to ring[k + 1], positive on the centre's side.
    Line chord(int k) const {
        Vec2 from = ring[static_cast<std::size_t>(k)];
        Vec2 to = ring[static_cast<std::size_t>((k + 1) % spokes)];
        Vec2 normal = perpendicular(to - from);
        Line line{normal, -dot(normal, from)};
        if (line.at(centre) < 0.0f) line = {normal * -1.0f, -line.b};
        return line;
    }
};

std::uint64_t edge_key(std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
}

// Where the line crosses edge a b: worked out from the same end whichever
// triangle asks, and kept, so the triangles on both sides of the edge share
// it. An edge along a spoke line is cut only where a chord meets it, which is
// the ring point itself, set exactly: the chords of the two wedges beside the
// spoke then cut the edge at one point.
std::uint32_t cut(ShadeScratch& s, const Line& line, std::uint32_t a, std::uint32_t b, const Wedges* wedges) {
    auto key = edge_key(a, b);
    if (auto kept = s.cuts.find(key)) return *kept;
    if (a > b) std::swap(a, b);
    Vec2 p = s.points[a];
    Vec2 q = s.points[b];
    std::uint32_t spokes = s.spokes[a] & s.spokes[b];
    Vec2 crossing;
    if (wedges && spokes != 0) {
        // The ring point on that spoke line, on the edge's side of the centre.
        Vec2 towards = (p + q) * 0.5f - wedges->centre;
        int j = std::countr_zero(spokes);
        int spoke = dot(towards, wedges->direction[static_cast<std::size_t>(j)]) > 0.0f ? j : j + wedges->lines;
        crossing = wedges->ring[static_cast<std::size_t>(spoke)];
    } else {
        float dp = line.at(p);
        float dq = line.at(q);
        crossing = p + (q - p) * (dp / (dp - dq));
    }
    s.points.push_back(crossing);
    s.spokes.push_back(spokes);
    auto index = static_cast<std::uint32_t>(s.points.size() - 1);
    s.cuts.add(key, index);
    return index;
}

// Cuts every triangle that `line_for` gives a line for, and that line
// crosses, into triangles on either side of it. New points on a spoke line
// get its bit, `spoke_bit` (0 for other lines).
template <class LineFor>
void split(ShadeScratch& s, LineFor line_for, std::uint32_t spoke_bit, const Wedges* wedges) {
    s.next.clear();
    for (const Triangle& t : s.triangles) {
        auto line = line_for(t);
        if (!line) {
            s.next.push_back(t);
            continue;
        }
        std::array<float, 3> d{};
        for (std::size_t i = 0; i < 3; ++i)
            d[i] = line->at(s.points[t.corner[i]]);
        bool above = d[0] > 0.0f || d[1] > 0.0f || d[2] > 0.0f;
        bool below = d[0] < 0.0f || d[1] < 0.0f || d[2] < 0.0f;
        if (!(above && below)) {
            s.next.push_back(t);
            continue;
        }
        // A corner on the line with the others either side: two triangles.
        // Else the corner alone on its side is cut off: three.
        std::size_t on_line = 3;
        std::size_t lone = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            float after = d[(i + 1) % 3];
            float before = d[(i + 2) % 3];
            if (d[i] == 0.0f) on_line = i;
            if ((d[i] > 0.0f && after <= 0.0f && before <= 0.0f) || (d[i] < 0.0f && after >= 0.0f && before >= 0.0f))
                lone = i;
        }
        auto cut_edge = [&](std::uint32_t p, std::uint32_t q) {
            auto m = cut(s, *line, p, q, spoke_bit ? nullptr : wedges);
            s.spokes[m] |= spoke_bit;
            return m;
        };
        if (on_line < 3) {
            std::uint32_t a = t.corner[on_line];
            std::uint32_t b = t.corner[(on_line + 1) % 3];
            std::uint32_t c = t.corner[(on_line + 2) % 3];
            std::uint32_t m = cut_edge(b, c);
            s.next.push_back({{a, b, m}, t.wedge});
            s.next.push_back({{a, m, c}, t.wedge});
            continue;
        }
        std::uint32_t a = t.corner[lone];
        std::uint32_t b = t.corner[(lone + 1) % 3];
        std::uint32_t c = t.corner[(lone + 2) % 3];
        std::uint32_t ab = cut_edge(a, b);
        std::uint32_t ca = cut_edge(c, a);
        s.next.push_back({{a, ab, ca}, t.wedge});
        s.next.push_back({{ab, b, c}, t.wedge});
        s.next.push_back({{ab, c, ca}, t.wedge});
    }
    std::swap(s.triangles, s.next);
}

// Cuts the whole mesh along one line.
void split_all(ShadeScratch& s, const Line& line, std::uint32_t spoke_bit = 0) {
    s.cuts.reset(s.triangles.size() * 2);
    split(
        s, [&](const Triangle&) { return std::optional<Line>(line); }, spoke_bit, nullptr);
}

// Whether any of the polygon comes within the light's reach (by boxes).
bool reaches(std::span<const Vec2> polygon, const Shade& shade) {
    Box box = bounds(polygon);
    Vec2 c = shade.light_centre;
    float r = shade.light_radius;
    return box.min.x < c.x + r && box.max.x > c.x - r && box.min.y < c.y + r && box.max.y > c.y - r;
}

// Whether p lies inside the convex polygon (either way round).
bool contains(std::span<const Vec2> polygon, Vec2 p) {
    bool left = false;
    bool right = false;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        float side = cross(polygon[(i + 1) % polygon.size()] - polygon[i], p - polygon[i]);
        if (side > 0.0f) left = true;
        if (side < 0.0f) right = true;
    }
    return !(left && right);
}

// A convex polygon around the light's centre, as a fan from the centre
// through every point where a spoke leaves the polygon: each triangle then
// lies in one wedge, and no spoke needs cutting.
void fan_around(ShadeScratch& s, std::span<const Vec2> polygon, const Wedges& wedges) {
    const std::uint32_t every_spoke = wedges.lines == 32 ? ~0u : (1u << wedges.lines) - 1;
    s.points.assign({wedges.centre});
    s.spokes.assign({every_spoke});
    std::array<float, MAX_SPOKES> along{};
    std::array<int, MAX_SPOKES> order{};
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        Vec2 p = polygon[i];
        Vec2 edge = polygon[(i + 1) % polygon.size()] - p;
        s.points.push_back(p);
        s.spokes.push_back(0);
        // The spokes leaving through this edge, in their order along it.
        int hits = 0;
        for (int k = 0; k < wedges.spokes; ++k) {
            Vec2 u = wedges.direction[static_cast<std::size_t>(k)];
            float denominator = cross(u, edge);
            if (denominator == 0.0f) continue;
            float t = cross(p - wedges.centre, u) / denominator;
            float reach = cross(p - wedges.centre, edge) / denominator;
            if (!(t > 0.0f && t < 1.0f && reach > 0.0f)) continue;
            along[static_cast<std::size_t>(hits)] = t;
            order[static_cast<std::size_t>(hits++)] = k;
        }
        for (int a = 0; a < hits; ++a) {
            for (int b = a + 1; b < hits; ++b) {
                if (along[static_cast<std::size_t>(b)] < along[static_cast<std::size_t>(a)]) {
                    std::swap(along[static_cast<std::size_t>(a)], along[static_cast<std::size_t>(b)]);
                    std::swap(order[static_cast<std::size_t>(a)], order[static_cast<std::size_t>(b)]);
                }
            }
        }
        for (int h = 0; h < hits; ++h) {
            s.points.push_back(p + edge * along[static_cast<std::size_t>(h)]);
            s.spokes.push_back(1u << (order[static_cast<std::size_t>(h)] % wedges.lines));
        }
    }
    s.triangles.clear();
    auto around = static_cast<std::uint32_t>(s.points.size() - 1);
    for (std::uint32_t i = 0; i < around; ++i) {
        Triangle t{{0, 1 + i, 1 + (i + 1) % around}};
        Vec2 middle = (s.points[t.corner[1]] + s.points[t.corner[2]]) * 0.5f;
        t.wedge = wedges.wedge_of(middle);
        s.triangles.push_back(t);
    }
}

// The light's cone: the spokes cut the mesh into wedges (unless it is already
// a fan around the centre), and each wedge is cut along its chord between the
// ring points, so that within every triangle the cone is nearly a plane
// (inside the chord) or nearly nothing (outside).
void cut_wedges(ShadeScratch& s, const Wedges& wedges, bool fanned) {
    if (!fanned) {
        for (int j = 0; j < wedges.lines; ++j)
            split_all(s, wedges.spoke_line(j), 1u << j);
    }
    std::array<std::optional<Line>, MAX_SPOKES> chords{};
    s.cuts.reset(s.triangles.size() * 2);
    split(
        s,
        [&](const Triangle& t) {
            int wedge = t.wedge;
            if (wedge < 0) {
                Vec2 middle = (s.points[t.corner[0]] + s.points[t.corner[1]] + s.points[t.corner[2]]) / 3.0f;
                wedge = wedges.wedge_of(middle);
            }
            auto& chord = chords[static_cast<std::size_t>(wedge)];
            if (!chord) chord = wedges.chord(wedge);
            return chord;
        },
        0, &wedges);
}

// Keeps the polygon's part on the line's positive side.
void clip(std::vector<Vec2>& polygon, const Line& line, std::vector<Vec2>& scratch) {
    scratch.clear();
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        Vec2 p = polygon[i];
        Vec2 q = polygon[(i + 1) % polygon.size()];
        float dp = line.at(p);
        float dq = line.at(q);
        if (dp >= 0.0f) scratch.push_back(p);
        if ((dp < 0.0f) != (dq < 0.0f)) scratch.push_back(p + (q - p) * (dp / (dp - dq)));
    }
    std::swap(polygon, scratch);
}

// The lines of a box's edges, positive inside.
std::array<Line, 4> box_edges(const Box& box) {
    return {Line{{1, 0}, -box.min.x}, Line{{-1, 0}, box.max.x}, Line{{0, 1}, -box.min.y}, Line{{0, -1}, box.max.y}};
}

// The polygon's part within the frame, by its four edges in turn.
void clip_to_frame(std::span<const Vec2> whole, const Shade& shade, ShadeScratch& s) {
    s.polygon.assign(whole.begin(), whole.end());
    for (const Line& edge : box_edges({shade.frame_min, shade.frame_max}))
        clip(s.polygon, edge, s.clipped);
}

// Cuts the mesh where the shade's gradient ends within the polygon.
void cut_gradient_ends(ShadeScratch& s, const Shade& shade, std::span<const Vec2> polygon) {
    float lowest = INFINITY;
    float highest = -INFINITY;
    for (Vec2 p : polygon) {
        float t = dot(shade.axis, p) + shade.offset;
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
    }
    // Within a hundredth of a pixel of its end, the gradient has ended.
    float margin = 0.01f * length(shade.axis);
    if (lowest < -margin) split_all(s, {shade.axis, shade.offset});
    if (highest > 1.0f + margin) split_all(s, {shade.axis, shade.offset - 1.0f});
}

// The shade's premultiplied colour at p, light and all.
std::array<float, 4> colour_at(const Shade& shade, Vec2 p) {
    float t = std::clamp(dot(shade.axis, p) + shade.offset, 0.0f, 1.0f);
    float light =
        shade.light_radius > 0.0f ? std::max(1.0f - length(p - shade.light_centre) / shade.light_radius, 0.0f) : 0.0f;
    std::array<float, 4> colour{};
    for (std::size_t i = 0; i < colour.size(); ++i)
        colour[i] = shade.from[i] + (shade.to[i] - shade.from[i]) * t + shade.light[i] * light;
    return colour;
}

std::uint16_t channel(float value) {
    return static_cast<std::uint16_t>(std::clamp(value, 0.0f, 1.0f) * 65535.0f + 0.5f);
}

// Appends the scratch mesh, each vertex with the shade's colour (over the
// ground's, less what the hole holds, when a ground is given).
std::uint32_t emit(const ShadeScratch& s, const Shade& shade, const Ground* ground, Mesh& out) {
    auto base = static_cast<std::uint32_t>(out.vertices.size());
    for (Vec2 p : s.points) {
        auto colour = colour_at(shade, p);
        if (ground) {
            // Over the ground, less what the target holds beneath.
            auto under = colour_at(*ground->shade, p);
            float through = 1.0f - colour[3];
            for (std::size_t i = 0; i < colour.size(); ++i)
                colour[i] += through * (under[i] - ground->beneath[i]);
        }
        Tint tint;
        for (std::size_t i = 0; i < tint.size(); ++i)
            tint[i] = channel(colour[i]);
        out.vertices.push_back({p.x, p.y, 0, 0, tint});
    }
    for (const Triangle& t : s.triangles)
        out.indices.insert(out.indices.end(), {base + t.corner[0], base + t.corner[1], base + t.corner[2]});
    return static_cast<std::uint32_t>(s.triangles.size() * 3);
}

// How far from c, inside the box, the ray along u leaves it.
float exit_distance(const Box& box, Vec2 c, Vec2 u) {
    float t = INFINITY;
    if (u.x != 0.0f) t = std::min(t, ((u.x > 0.0f ? box.max.x : box.min.x) - c.x) / u.x);
    if (u.y != 0.0f) t = std::min(t, ((u.y > 0.0f ? box.max.y : box.min.y) - c.y) / u.y);
    return t;
}

float angle_of(Vec2 v) {
    float a = std::atan2(v.y, v.x);
    return a < 0.0f ? a + 2.0f * PI : a;
}

// The frame outside a hole around the light's centre, as the parts of the
// light's wedges between the hole's edge and the frame's: every spoke, and
// the ray through every corner of the hole, runs from the one to the other,
// so each part is convex and lies in one wedge, and no spoke needs cutting.
void ring_around(ShadeScratch& s, const Box& hole, const Box& frame, const Wedges& wedges) {
    struct Ray {
        float angle = 0;
        Vec2 direction;
        std::uint32_t spoke = 0;  // its spoke line's bit; 0 for a corner's ray
    };
    static thread_local std::vector<Ray> rays;
    rays.clear();
    for (int k = 0; k < wedges.spokes; ++k) {
        rays.push_back({2.0f * PI * static_cast<float>(k) / static_cast<float>(wedges.spokes),
                        wedges.direction[static_cast<std::size_t>(k)], 1u << (k % wedges.lines)});
    }
    const Vec2 hole_corners[] = {hole.min, {hole.max.x, hole.min.y}, hole.max, {hole.min.x, hole.max.y}};
    for (Vec2 corner : hole_corners)
        rays.push_back({angle_of(corner - wedges.centre), unit(corner - wedges.centre), 0});
    // A corner on a spoke is the spoke's.
    std::ranges::sort(
        rays, [](const Ray& a, const Ray& b) { return a.angle != b.angle ? a.angle < b.angle : a.spoke > b.spoke; });
    constexpr float SAME_ANGLE = 1e-6f;
    auto last = std::unique(rays.begin(), rays.end(),
                            [](const Ray& a, const Ray& b) { return b.angle - a.angle < SAME_ANGLE; });
    rays.erase(last, rays.end());

    s.points.clear();
    s.spokes.clear();
    for (const Ray& ray : rays) {
        s.points.push_back(wedges.centre + ray.direction * exit_distance(hole, wedges.centre, ray.direction));
        s.points.push_back(wedges.centre + ray.direction * exit_distance(frame, wedges.centre, ray.direction));
        s.spokes.insert(s.spokes.end(), {ray.spoke, ray.spoke});
    }
    const Vec2 frame_corners[] = {frame.min, {frame.max.x, frame.min.y}, frame.max, {frame.min.x, frame.max.y}};
    s.triangles.clear();
    const float wedge_angle = 2.0f * PI / static_cast<float>(wedges.spokes);
    for (std::size_t j = 0; j < rays.size(); ++j) {
        std::size_t next = (j + 1) % rays.size();
        float from = rays[j].angle;
        float to = next == 0 ? rays[next].angle + 2.0f * PI : rays[next].angle;
        int wedge = static_cast<int>(std::floor((from + to) * 0.5f / wedge_angle)) % wedges.spokes;
        auto inner = static_cast<std::uint32_t>(2 * j);
        std::uint32_t previous = inner + 1;
        // The frame's corners between the two rays, in turn.
        std::array<std::pair<float, Vec2>, 4> between{};
        std::size_t count = 0;
        for (Vec2 corner : frame_corners) {
            float a = angle_of(corner - wedges.centre);
            if (a < from) a += 2.0f * PI;
            if (a > from && a < to) between[count++] = {a, corner};
        }
        for (std::size_t a = 0; a < count; ++a) {
            for (std::size_t b = a + 1; b < count; ++b) {
                if (between[b].first < between[a].first) std::swap(between[a], between[b]);
            }
        }
        for (std::size_t c = 0; c < count; ++c) {
            s.points.push_back(between[c].second);
            s.spokes.push_back(0);
            auto corner = static_cast<std::uint32_t>(s.points.size() - 1);
            s.triangles.push_back({{inner, previous, corner}, wedge});
            previous = corner;
        }
        auto next_inner = static_cast<std::uint32_t>(2 * next);
        s.triangles.push_back({{inner, previous, next_inner + 1}, wedge});
        s.triangles.push_back({{inner, next_inner + 1, next_inner}, wedge});
    }
}

}  // namespace

std::uint32_t add_shaded_polygon(std::span<const Vec2> whole, const Shade& shade, Mesh& out, const Ground* ground) {
    static thread_local ShadeScratch s;
    clip_to_frame(whole, shade, s);
    std::span<const Vec2> polygon = s.polygon;
    if (polygon.size() < 3) return 0;
    // One light at most: the ground's, when the shade is drawn over it.
    const Shade& lighting = ground && ground->shade->light_radius > 0.0f ? *ground->shade : shade;
    bool lit = lighting.light_radius > 0.0f && reaches(polygon, lighting);
    std::optional<Wedges> wedges;
    if (lit) wedges.emplace(lighting);
    bool fanned = lit && contains(polygon, lighting.light_centre);
    if (fanned) {
        fan_around(s, polygon, *wedges);
    } else {
        s.points.assign(polygon.begin(), polygon.end());
        s.spokes.assign(polygon.size(), 0);
        s.triangles.clear();
        for (std::uint32_t i = 1; i + 1 < polygon.size(); ++i)
            s.triangles.push_back({{0, i, i + 1}});
    }
    // Where the gradients stop changing: t = 0 and t = 1.
    cut_gradient_ends(s, shade, polygon);
    if (ground) cut_gradient_ends(s, *ground->shade, polygon);
    if (lit) cut_wedges(s, *wedges, fanned);
    return emit(s, shade, ground, out);
}

std::uint32_t add_shaded_ring(const Box& hole, const Shade& shade, Mesh& out) {
    static thread_local ShadeScratch s;
    const Box frame{shade.frame_min, shade.frame_max};
    const Vec2 corners[] = {frame.min, {frame.max.x, frame.min.y}, frame.max, {frame.min.x, frame.max.y}};
    const Vec2 c = shade.light_centre;
    bool centred = c.x > hole.min.x && c.x < hole.max.x && c.y > hole.min.y && c.y < hole.max.y;
    if (!(shade.light_radius > 0.0f) || !centred) return 0;
    Wedges wedges(shade);
    ring_around(s, hole, frame, wedges);
    cut_gradient_ends(s, shade, corners);
    cut_wedges(s, wedges, true);
    return emit(s, shade, nullptr, out);
}

std::optional<Box> hole_within(std::span<const Vec2> interior, const Shade& shade) {
    // From the centre of the interior's box towards its corners, as far as
    // the interior reaches on all four diagonals; then in to whole pixels.
    Box box = bounds(interior);
    Vec2 centre = (box.min + box.max) * 0.5f;
    Vec2 half = (box.max - box.min) * 0.5f;
    float reach = 1.0f;
    for (std::size_t i = 0; i < interior.size(); ++i) {
        Vec2 p = interior[i];
        Vec2 edge = interior[(i + 1) % interior.size()] - p;
        for (Vec2 corner :
             {Vec2{half.x, half.y}, Vec2{-half.x, half.y}, Vec2{half.x, -half.y}, Vec2{-half.x, -half.y}}) {
            // Where the diagonal centre + corner * r crosses this edge's line.
            float denominator = cross(corner, edge);
            if (denominator == 0.0f) continue;
            float r = cross(p - centre, edge) / denominator;
            if (r > 0.0f) reach = std::min(reach, r);
        }
    }
    Box hole{{std::ceil(std::max(centre.x - half.x * reach, shade.frame_min.x)),
              std::ceil(std::max(centre.y - half.y * reach, shade.frame_min.y))},
             {std::floor(std::min(centre.x + half.x * reach, shade.frame_max.x)),
              std::floor(std::min(centre.y + half.y * reach, shade.frame_max.y))}};
    if (!(hole.max.x - hole.min.x >= MIN_HOLE && hole.max.y - hole.min.y >= MIN_HOLE)) return std::nullopt;
    return hole;
}

std::array<float, 4> beneath_colour(const Shade& ground, const Box& hole) {
    std::array<float, 4> low;
    std::array<float, 4> high;
    low.fill(INFINITY);
    high.fill(-INFINITY);
    std::array<Vec2, 5> points{hole.min, Vec2{hole.max.x, hole.min.y}, hole.max, Vec2{hole.min.x, hole.max.y},
                               (hole.min + hole.max) * 0.5f};
    // The light peaks at its centre, or where the hole comes nearest it.
    if (ground.light_radius > 0.0f) {
        points[4] = {std::clamp(ground.light_centre.x, hole.min.x, hole.max.x),
                     std::clamp(ground.light_centre.y, hole.min.y, hole.max.y)};
    }
    for (Vec2 p : points) {
        auto colour = colour_at(ground, p);
        for (std::size_t i = 0; i < colour.size(); ++i) {
            low[i] = std::min(low[i], colour[i]);
            high[i] = std::max(high[i], colour[i]);
        }
    }
    std::array<float, 4> middle{};
    for (std::size_t i = 0; i < middle.size(); ++i)
        middle[i] = std::clamp((low[i] + high[i]) * 0.5f, 0.0f, 1.0f);
    return middle;
}

std::uint32_t add_shaded_around(std::span<const Vec2> interior, const Box& hole, const Shade& shade, Mesh& out) {
    static thread_local std::vector<Vec2> piece;
    static thread_local std::vector<Vec2> scratch;
    auto edges = box_edges(hole);
    auto outside = [](const Line& line) { return Line{line.a * -1.0f, -line.b}; };
    // Left and right of the hole, then above and below it between them.
    const std::array<std::array<std::optional<Line>, 3>, 4> pieces{{
        {outside(edges[0]), std::nullopt, std::nullopt},
        {outside(edges[1]), std::nullopt, std::nullopt},
        {outside(edges[2]), edges[0], edges[1]},
        {outside(edges[3]), edges[0], edges[1]},
    }};
    std::uint32_t count = 0;
    for (const auto& lines : pieces) {
        piece.assign(interior.begin(), interior.end());
        for (const auto& line : lines) {
            if (line) clip(piece, *line, scratch);
        }
        if (piece.size() >= 3) count += add_shaded_polygon(piece, shade, out);
    }
    return count;
}

}  // namespace velorinth::canvas::detail
