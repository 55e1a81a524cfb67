// Fill tessellation on the CPU, and the helpers the stroke tessellator shares.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "canvas/internal/geometry.hpp"

namespace velorinth::canvas::detail {

namespace {

constexpr float TOLERANCE = 0.2f;  // pixels between a chord and its arc
constexpr float PI = std::numbers::pi_v<float>;
// How far a fill's fringe may reach out at a sharp corner, in fringe halves;
// a sharper spike gets a shorter, slightly blunted fringe.
constexpr float FILL_MITER_CAP = 4.0f;
// The same for the tent-shaped fringe of thin shapes, whose peak sits on the
// outline: a long miter there would leave a bright dot at every spike.
constexpr float TENT_MITER_CAP = 1.5f;
// A circle at least this large, pixels, is drawn on a circumscribed octagon
// rather than a square: a fifth fewer pixels to shade for four more triangles.
constexpr float OCTAGON_RADIUS = 24.0f;
// Shapes thinner than this on average, pixels (twice the area over the
// perimeter), are too thin to shrink by half a pixel from every edge.
constexpr float THIN = 2.0f;
// Interiors smaller than this in all, square pixels (one tile of a software
// rasteriser), are not worth the extra vertices of shading them per vertex;
// nor is a fill of many small shapes (bullets), whose shapes each need their
// own cutting and copying while saving a few pixels' work.
constexpr float MIN_SHADED_AREA = 64.0f * 64.0f;
constexpr float MIN_SHADED_SHAPE = 32.0f * 32.0f;
// A fill takes a hole out of the ground only where it lets through at most
// this much of it: what was drawn on the ground before it shows through off
// by no more than that share of the ground's spread over the hole.
constexpr float MIN_HOLE_ALPHA = 0.875f;

}  // namespace

// A byte b is the 16-bit channel 257 b: the same fraction of full scale.
constexpr std::uint16_t BYTE_TO_CHANNEL = 257;

Tint coverage_tint(float coverage) {
    auto byte = static_cast<std::uint16_t>(std::lround(std::clamp(coverage, 0.0f, 1.0f) * 255.0f));
    auto channel = static_cast<std::uint16_t>(byte * BYTE_TO_CHANNEL);
    return {channel, channel, channel, channel};
}

Tint tint_from_rgba8(std::uint32_t rgba) {
    Tint tint;
    for (std::size_t i = 0; i < tint.size(); ++i)
        tint[i] = static_cast<std::uint16_t>(((rgba >> (8 * i)) & 0xffu) * BYTE_TO_CHANNEL);
    return tint;
}

int circle_segments(float radius) {
    if (!(radius > TOLERANCE)) return 8;
    float step = 2.0f * std::acos(1.0f - TOLERANCE / radius);
    int n = static_cast<int>(std::ceil(2.0f * PI / step));
    return std::clamp(n, 8, 512);
}

Box bounds(std::span<const Vec2> points) {
    Box box{points[0], points[0]};
    for (Vec2 p : points) {
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y)};
    }
    return box;
}

Box bounds(std::span<const Vertex> vertices) {
    Box box{{vertices[0].x, vertices[0].y}, {vertices[0].x, vertices[0].y}};
    for (const Vertex& v : vertices) {
        box.min = {std::min(box.min.x, v.x), std::min(box.min.y, v.y)};
        box.max = {std::max(box.max.x, v.x), std::max(box.max.y, v.y)};
    }
    return box;
}

// A sweep along x over the boxes sorted by their left edge. A pile of shapes
// stacked in one column would make the sweep quadratic; past a budget every
// shape is sent through the stencil instead, which is always correct.
void mark_overlaps(std::vector<Shape>& shapes) {
    std::ranges::sort(shapes, {}, [](const Shape& s) { return s.box.min.x; });
    std::size_t budget = OVERLAP_BUDGET * shapes.size();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        for (std::size_t j = i + 1; j < shapes.size() && shapes[j].box.min.x <= shapes[i].box.max.x; ++j) {
            if (budget-- == 0) {
                for (auto& s : shapes)
                    s.direct = false;
                return;
            }
            if (shapes[j].box.min.y <= shapes[i].box.max.y && shapes[i].box.min.y <= shapes[j].box.max.y) {
                shapes[i].direct = false;
                shapes[j].direct = false;
            }
        }
    }
}

Vec2 miter(Vec2 a, Vec2 b, float cap) {
    Vec2 half = (a + b) * 0.5f;
    float squared = length_squared(half);
    // |half| is the cosine of half the turn; the miter is half / |half|^2.
    if (squared * cap * cap < 1.0f) {
        return squared > 0.0f ? half * (cap / std::sqrt(squared)) : b;
    }
    return half / squared;
}

namespace {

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

float twice_signed_area(std::span<const Vec2> points) {
    float sum = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        sum += cross(points[i], points[(i + 1) % points.size()]);
    return sum;
}

// How a shape's edges are anti-aliased. Direct and Inset: the interior shrunk
// by half a pixel at full coverage, and a fringe from there to half a pixel
// outside at none, so a pixel whose centre lies d inside an edge gets about
// 0.5 + d, as exact coverage would. Direct shapes are drawn as they are,
// Inset ones through the stencil. Tent: the exact outline for the stencil and
// a fringe across each edge peaking at one half on it, of which only the
// outer half is drawn (the stencil masks the inside, which the cover paints in
// full). A tent needs no idea of which side of an edge is inside, and shrinks
// nothing, so it serves shapes too thin to shrink and windings too tangled to
// tell inside from outside; its edges are a little heavier.
// Disc: a circle, drawn on a polygon around it whose every pixel the shader
// gives the circle's exact coverage (the winding count takes the circle
// shrunk by half a pixel); directly or through the stencil, as it stands.
enum class Edges : std::uint8_t { Direct, Inset, Tent, Disc };

struct Treatment {
    Edges edges = Edges::Tent;
    float winding = 0;  // its sign tells the outward side: twice the signed area, negated for a hole
    float tint = 1;     // Tent: coverage scale that keeps a thin shape's weight
};

// Scratch kept across calls so a steady frame does not allocate.
struct FillScratch {
    std::vector<Vec2> points;   // every sub-path's outline, offset, without repeated points
    std::vector<Vec2> normals;  // per outline point: the unit normal of the edge leaving it
    std::vector<Shape> shapes;
    std::vector<Treatment> treatments;   // per shape
    std::vector<char> holes;             // per shape
    std::vector<std::uint32_t> bases;    // per shape: its first vertex
    std::vector<std::uint32_t> corners;  // per shape: its vertices around (a circle's polygon's corners)
    std::vector<char> thin;              // per shape: a direct shape too thin to shrink by half a pixel
    std::vector<char> touching;          // per shape: a direct shape whose box touches another's
    std::vector<Vec2> ring;              // a shaded interior's outline
};

// Copies the sub-paths' outlines without repeated points and describes each
// sub-path with at least three distinct points as a shape.
void gather_shapes(const Path& path, Vec2 offset, FillScratch& s) {
    auto points = path.points();
    for (const auto& sub : path.sub_paths()) {
        auto first = static_cast<std::uint32_t>(s.points.size());
        for (std::uint32_t i = 0; i < sub.count; ++i) {
            Vec2 p = points[sub.first + i] + offset;
            if (s.points.size() == first || !same_point(s.points.back(), p)) s.points.push_back(p);
        }
        while (s.points.size() > first + 1 && same_point(s.points.back(), s.points[first]))
            s.points.pop_back();
        auto count = static_cast<std::uint32_t>(s.points.size()) - first;
        if (count < 3) {
            s.points.resize(first);
            continue;
        }
        auto outline = std::span(s.points).subspan(first, count);
        float area = twice_signed_area(outline);
        float perimeter = 0;
        for (std::size_t i = 0; i < outline.size(); ++i)
            perimeter += length(outline[(i + 1) % count] - outline[i]);
        bool convex = sub.convex || is_convex(outline);
        if (convex && area == 0.0f) {  // all on one line: covers nothing
            s.points.resize(first);
            continue;
        }
        Box box = bounds(outline);
        // The fringe reaches half a pixel out; shapes closer than that share pixels.
        box.min -= Vec2{FRINGE, FRINGE};
        box.max += Vec2{FRINGE, FRINGE};
        s.shapes.push_back({box, first, count, convex, area, perimeter, sub.centre + offset, sub.radius});
    }
}

void choose_direct(bool repaint_is_harmless, FillScratch& s) {
    auto& shapes = s.shapes;
    s.touching.assign(shapes.size(), 0);
    if (shapes.size() < 2) return;
    bool one_winding = repaint_is_harmless && std::ranges::all_of(shapes, [&](const Shape& shape) {
                           return shape.direct && (shape.area > 0.0f) == (shapes.front().area > 0.0f);
                       });
    mark_overlaps(shapes);
    if (!one_winding) return;
    // Drawn directly all the same; the shapes that touch others are noted,
    // for their edges.
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        s.touching[k] = !shapes[k].direct;
        shapes[k].direct = true;
    }
}

bool inside(const Box& inner, const Box& outer) {
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.max.x <= outer.max.x &&
           inner.max.y <= outer.max.y;
}

// With the nonzero rule a sub-path wound against the others that lies inside
// one of them cuts a hole, and the filled side of its edges is their outer
// side. Marks such sub-paths (by box, which is enough for the shapes a game
// draws); gives up past a budget, as the overlap sweep does.
bool find_holes(const std::vector<Shape>& shapes, std::vector<char>& holes) {
    holes.assign(shapes.size(), 0);
    std::size_t budget = OVERLAP_BUDGET * shapes.size();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i].direct) continue;
        for (std::size_t j = 0; j < shapes.size(); ++j) {
            if (j == i || shapes[j].direct || (shapes[j].area > 0.0f) == (shapes[i].area > 0.0f)) continue;
            if (budget-- == 0) return false;
            if (inside(shapes[i].box, shapes[j].box)) {
                holes[i] = 1;
                break;
            }
        }
    }
    return true;
}

void choose_edges(FillScratch& s) {
    bool positive = false;
    bool negative = false;
    for (const Shape& shape : s.shapes) {
        if (!shape.direct) (shape.area > 0.0f ? positive : negative) = true;
    }
    bool holes_known =
        positive && negative ? find_holes(s.shapes, s.holes) : (s.holes.assign(s.shapes.size(), 0), true);
    s.treatments.clear();
    for (std::size_t k = 0; k < s.shapes.size(); ++k) {
        const Shape& shape = s.shapes[k];
        if (shape.radius > 0.0f) {
            s.treatments.push_back({Edges::Disc, shape.area, 1});
            continue;
        }
        if (shape.direct) {
            s.treatments.push_back({Edges::Direct, shape.area, 1});
            continue;
        }
        float width = shape.perimeter > 0.0f ? 2.0f * std::abs(shape.area) / shape.perimeter : 0.0f;
        if (holes_known && width >= THIN) {
            s.treatments.push_back({Edges::Inset, s.holes[k] ? -shape.area : shape.area, 1});
        } else {
            // Across a thin shape the tent adds a quarter of a pixel of coverage
            // to its width; scaled back, the shape keeps its weight.
            constexpr float TENT_EXCESS = 0.25f;
            float tint = width < THIN ? width / (width + TENT_EXCESS) : 1.0f;
            s.treatments.push_back({Edges::Tent, shape.area, tint});
        }
    }
}

// The outward unit normal of every edge of a shape (edge i leaves point i).
void edge_normals(std::span<const Vec2> outline, float winding, std::span<Vec2> normals) {
    float outward = winding > 0.0f ? -1.0f : 1.0f;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        normals[i] = perpendicular(unit(outline[(i + 1) % outline.size()] - outline[i])) * outward;
    }
}

// How far a convex shape can be shrunk: the least distance from its centre to
// an edge.
float inradius(std::span<const Vec2> outline, std::span<const Vec2> normals) {
    Vec2 centre;
    for (Vec2 p : outline)
        centre += p;
    centre = centre / static_cast<float>(outline.size());
    float least = INFINITY;
    for (std::size_t i = 0; i < outline.size(); ++i)
        least = std::min(least, dot(outline[i] - centre, normals[i]));
    return least;
}

// Direct and Inset vertices, alternating inner and outer. A shape thinner than
// the fringe is shrunk only to its middle and fades with its width. Inner
// corners go as far in as the miter says (the tip of a sliver lies deep
// inside it), but no further than the corner's edges are long.
std::uint32_t add_inset_vertices(std::span<const Vec2> outline, std::span<const Vec2> normals, float inset, Mesh& out) {
    std::size_t n = outline.size();
    inset = std::clamp(inset, 0.0f, FRINGE * 0.5f);
    Tint inner_tint = coverage_tint(inset / (FRINGE * 0.5f));
    Tint outer_tint = coverage_tint(0.0f);
    auto base = static_cast<std::uint32_t>(out.vertices.size());
    for (std::size_t i = 0; i < n; ++i) {
        Vec2 before = normals[(i + n - 1) % n];
        float shortest =
            std::min(length(outline[i] - outline[(i + n - 1) % n]), length(outline[(i + 1) % n] - outline[i]));
        float reach = std::max(1.0f, shortest / std::max(inset, FRINGE * 0.25f));
        add_vertex(out, outline[i] - miter(before, normals[i], reach) * inset, inner_tint);
        add_vertex(out, outline[i] + miter(before, normals[i], FILL_MITER_CAP) * (FRINGE * 0.5f), outer_tint);
    }
    return base;
}

// Direct vertices for a shape drawn with others that touch it, all in one
// opaque paint: inner corners on the outline itself, so that the interiors of
// shapes sharing an edge meet with no gap, and a fringe only outside, from
// half coverage on the outline to none half a pixel out. (A fringe on both
// sides of a shared edge would let the ground show through along it.)
std::uint32_t add_outset_vertices(std::span<const Vec2> outline, std::span<const Vec2> normals, Mesh& out) {
    std::size_t n = outline.size();
    Tint edge_tint = coverage_tint(0.5f);
    Tint outer_tint = coverage_tint(0.0f);
    auto base = static_cast<std::uint32_t>(out.vertices.size());
    for (std::size_t i = 0; i < n; ++i) {
        Vec2 before = normals[(i + n - 1) % n];
        add_vertex(out, outline[i], edge_tint);
        add_vertex(out, outline[i] + miter(before, normals[i], FILL_MITER_CAP) * (FRINGE * 0.5f), outer_tint);
    }
    return base;
}

// Tent vertices in fours: outline, edge, inside, outside. At a sharp corner
// the peak is dimmed by the square of the half turn's cosine: about the share
// of a pixel the corner's wedge covers there (a quarter at a right angle).
std::uint32_t add_tent_vertices(std::span<const Vec2> outline, std::span<const Vec2> normals, float tint, Mesh& out) {
    std::size_t n = outline.size();
    Tint full = coverage_tint(tint);
    Tint none = coverage_tint(0.0f);
    auto base = static_cast<std::uint32_t>(out.vertices.size());
    for (std::size_t i = 0; i < n; ++i) {
        Vec2 before = normals[(i + n - 1) % n];
        Vec2 corner = miter(before, normals[i], TENT_MITER_CAP) * (FRINGE * 0.5f);
        float straightness = length_squared((before + normals[i]) * 0.5f);
        add_vertex(out, outline[i], full);
        add_vertex(out, outline[i], coverage_tint(0.5f * tint * straightness));
        add_vertex(out, outline[i] - corner, none);
        add_vertex(out, outline[i] + corner, none);
    }
    return base;
}

// A square, or an octagon for a large circle, around the circle and its
// fringe, turning the circle's way (so it counts in the winding as the circle
// would); the shader fades a circle smaller than the fringe. Where the
// paint is transparent past the rim, the polygon is simply painted (what lies
// outside the circle comes out transparent all the same). Returns the first
// vertex; `corners` is set to the polygon's.
std::uint32_t add_disc_vertices(Vec2 centre, float radius, float winding, bool rim_unseen, Mesh& out,
                                std::uint32_t& corners) {
    constexpr float PI = std::numbers::pi_v<float>;
    float reach = radius + FRINGE * 0.5f;
    corners = reach >= OCTAGON_RADIUS ? 8 : 4;
    // The polygon's edges touch the circle of `reach`: its corners lie further out.
    float corner = reach / std::cos(PI / static_cast<float>(corners));
    float turn = (winding > 0.0f ? 2.0f : -2.0f) * PI / static_cast<float>(corners);
    auto base = static_cast<std::uint32_t>(out.vertices.size());
    for (std::uint32_t i = 0; i < corners; ++i) {
        float angle = turn * (static_cast<float>(i) + 0.5f);
        Vec2 offset{corner * std::cos(angle), corner * std::sin(angle)};
        out.vertices.push_back({centre.x + offset.x, centre.y + offset.y, offset.x, offset.y, coverage_tint(1.0f),
                                rim_unseen ? 0.0f : radius});
    }
    return base;
}

void add_fan(std::vector<std::uint32_t>& indices, std::uint32_t base, std::uint32_t count, std::uint32_t stride) {
    for (std::uint32_t i = 1; i + 1 < count; ++i) {
        indices.insert(indices.end(), {base, base + i * stride, base + (i + 1) * stride});
    }
}

// Triangles for the winding count, zigzagging in from both ends of the
// outline: (0, 1, n-1), (1, n-2, n-1), (1, 2, n-2)... Like a fan's, their
// inner edges cancel in pairs, so they count the winding of every point
// exactly; but the outline of a band (one side out, the other back, as rings,
// spiral arms and trails are drawn) turns into quads across the band, where a
// fan from one end would sweep over everything the band curls around: for the
// backdrop's spiral arms, a million pixels stencilled to fill a few thousand.
void add_zigzag(std::vector<std::uint32_t>& indices, std::uint32_t base, std::uint32_t count, std::uint32_t stride) {
    std::uint32_t low = 0;
    std::uint32_t high = count - 1;
    while (low + 1 < high) {
        indices.insert(indices.end(), {base + low * stride, base + (low + 1) * stride, base + high * stride});
        ++low;
        if (low + 1 >= high) break;
        indices.insert(indices.end(), {base + low * stride, base + (high - 1) * stride, base + high * stride});
        --high;
    }
}

void add_ramp(std::vector<std::uint32_t>& indices, std::uint32_t base, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t a = base + 2 * i;
        std::uint32_t b = base + 2 * ((i + 1) % count);
        add_quad(indices, a, b, b + 1, a + 1);
    }
}

void add_tent(std::vector<std::uint32_t>& indices, std::uint32_t base, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t a = base + 4 * i;
        std::uint32_t b = base + 4 * ((i + 1) % count);
        add_quad(indices, a + 2, a + 1, b + 1, b + 2);
        add_quad(indices, a + 1, a + 3, b + 3, b + 1);
    }
}

bool thin_shapes_stencilled(const FillScratch& s) {
    return std::ranges::any_of(s.treatments, [](const Treatment& t) { return t.edges == Edges::Tent; });
}

// Appends each shape's vertices, after its treatment, and notes where they
// begin and how many go around.
void add_shape_vertices(FillScratch& s, bool rims_unseen, Mesh& out) {
    // Shapes counted through the winding are painted at full coverage where
    // the count is not zero. The convex ones are fringed outward only, where
    // it is zero, so shapes that share an edge leave no seam; concave ones
    // keep a fringe across the edge, so that their slivers and tips fade as
    // they thin. Thin shapes in the fill need their coverage painted with
    // them: then every shape keeps the fringe across.
    bool thin_in_fill = thin_shapes_stencilled(s);
    s.normals.resize(s.points.size());
    s.bases.clear();
    s.corners.clear();
    s.thin.assign(s.shapes.size(), 0);
    for (std::size_t k = 0; k < s.shapes.size(); ++k) {
        const Shape& shape = s.shapes[k];
        const Treatment& treatment = s.treatments[k];
        auto outline = std::span(s.points).subspan(shape.first, shape.count);
        auto normals = std::span(s.normals).subspan(shape.first, shape.count);
        std::uint32_t corners = shape.count;
        if (treatment.edges == Edges::Disc) {
            s.bases.push_back(add_disc_vertices(shape.centre, shape.radius, shape.area, rims_unseen, out, corners));
            s.corners.push_back(corners);
            continue;
        }
        edge_normals(outline, treatment.winding, normals);
        switch (treatment.edges) {
            case Edges::Direct: {
                float inset = inradius(outline, normals);
                s.thin[k] = inset < FRINGE * 0.5f;
                s.bases.push_back(s.touching[k] && !s.thin[k] ? add_outset_vertices(outline, normals, out)
                                                              : add_inset_vertices(outline, normals, inset, out));
                break;
            }
            case Edges::Inset:
                s.bases.push_back(thin_in_fill || !is_convex(outline)
                                      ? add_inset_vertices(outline, normals, FRINGE * 0.5f, out)
                                      : add_outset_vertices(outline, normals, out));
                break;
            default:
                s.bases.push_back(add_tent_vertices(outline, normals, treatment.tint, out));
                break;
        }
        s.corners.push_back(corners);
    }
}

}  // namespace

FillSplit tessellate_fill(const Path& path, Vec2 offset, const FillOptions& options, Mesh& out) {
    static thread_local FillScratch s;
    s.points.clear();
    s.shapes.clear();
    gather_shapes(path, offset, s);
    choose_direct(options.repaint_is_harmless, s);
    choose_edges(s);

    add_shape_vertices(s, options.rims_unseen, out);

    FillSplit split;
    // Indices in the order the canvas draws them: direct interiors, direct
    // circles, direct fringes (with the interiors of shapes so thin they fade),
    // stencil fans (those at full coverage first: the cover paints a pixel
    // with the first fan that reaches it), stencil fringes.
    auto& indices = out.indices;
    auto take = [&, start = indices.size()]() mutable {
        auto count = static_cast<std::uint32_t>(indices.size() - start);
        start = indices.size();
        return count;
    };
    auto each = [&](Edges edges, bool direct, auto add) {
        for (std::size_t k = 0; k < s.shapes.size(); ++k) {
            if (s.treatments[k].edges == edges && s.shapes[k].direct == direct) add(k);
        }
    };
    auto fan = [&](std::uint32_t stride) {
        return [&, stride](std::size_t k) { add_fan(indices, s.bases[k], s.corners[k], stride); };
    };
    auto zigzag = [&](std::uint32_t stride) {
        return [&, stride](std::size_t k) { add_zigzag(indices, s.bases[k], s.corners[k], stride); };
    };
    auto ramp = [&](std::size_t k) { add_ramp(indices, s.bases[k], s.corners[k]); };
    auto tent = [&](std::size_t k) { add_tent(indices, s.bases[k], s.corners[k]); };
    auto solid = [&](std::size_t k) { return !s.thin[k]; };
    auto fan_if = [&](auto keep) {
        return [&, keep](std::size_t k) {
            if (keep(k)) add_fan(indices, s.bases[k], s.corners[k], 2);
        };
    };
    float interior_area = 0;
    float smallest = INFINITY;
    for (std::size_t k = 0; k < s.shapes.size(); ++k) {
        if (s.treatments[k].edges != Edges::Direct || !s.shapes[k].direct || !solid(k)) continue;
        interior_area += std::abs(s.shapes[k].area) * 0.5f;
        smallest = std::min(smallest, std::abs(s.shapes[k].area) * 0.5f);
    }
    split.shaded = options.shade && interior_area >= MIN_SHADED_AREA && smallest >= MIN_SHADED_SHAPE;
    auto interior = [&](std::size_t k) {
        if (!solid(k)) return;
        if (!split.shaded) {
            add_fan(indices, s.bases[k], s.corners[k], 2);
            return;
        }
        s.ring.clear();
        for (std::uint32_t i = 0; i < s.corners[k]; ++i) {
            const Vertex& v = out.vertices[s.bases[k] + 2 * i];
            s.ring.push_back({v.x, v.y});
        }
        const Shade& shade = *options.shade;
        bool nearly_opaque = std::min(shade.from[3], shade.to[3]) >= MIN_HOLE_ALPHA;
        if (options.ground && s.shapes.size() == 1 && nearly_opaque) split.hole = hole_within(s.ring, shade);
        if (!split.hole) {
            add_shaded_polygon(s.ring, shade, out);
            return;
        }
        split.beneath = beneath_colour(*options.ground, *split.hole);
        const Ground ground{options.ground, split.beneath};
        const Vec2 corners[] = {split.hole->min, Vec2{split.hole->max.x, split.hole->min.y}, split.hole->max,
                                Vec2{split.hole->min.x, split.hole->max.y}};
        add_shaded_polygon(corners, shade, out, &ground);
        add_shaded_around(s.ring, *split.hole, shade, out);
    };
    each(Edges::Direct, true, interior);
    if (options.rims_unseen) each(Edges::Disc, true, fan(1));
    split.interior = take();
    if (!options.rims_unseen) each(Edges::Disc, true, fan(1));
    split.discs = take();
    each(Edges::Direct, true, fan_if([&](std::size_t k) { return !solid(k); }));
    each(Edges::Direct, true, ramp);
    split.fringe = take();
    each(Edges::Inset, false, zigzag(2));
    each(Edges::Disc, false, fan(1));
    each(Edges::Tent, false, zigzag(4));
    split.stencilled = take();
    each(Edges::Inset, false, ramp);
    each(Edges::Disc, false, fan(1));
    each(Edges::Tent, false, tent);
    split.stencilled_fringe = take();
    split.cover_tinted = thin_shapes_stencilled(s);
    for (std::size_t k = 0; k < s.shapes.size(); ++k) {
        if (s.treatments[k].edges == Edges::Disc && !s.shapes[k].direct) split.stencilled_discs = !options.rims_unseen;
    }
    return split;
}

}  // namespace velorinth::canvas::detail
