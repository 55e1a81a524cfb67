// Internal: the vertex layout the canvas uploads and the CPU tessellation of
// fills and strokes. Edges are anti-aliased by geometry rather than by
// multisampling: every outline gets a fringe one pixel wide whose vertices
// carry the edge coverage in their tint (1 on the inner side, 0 on the outer),
// and the rasteriser's interpolation turns that into a ramp across the edge.
// A software rasteriser pays per sample, so one sample per pixel with a thin
// fringe costs a fraction of four samples everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "canvas/canvas.hpp"

namespace velorinth::canvas::detail {

// Premultiplied RGBA, 16 bits a channel (0xffff is 1). Eight bits would do for
// coverage and text, but a fill shaded per vertex interpolates its colour from
// the vertices, and an eighth of a level off at every vertex would show as
// rounding differences over whole gradients.
using Tint = std::array<std::uint16_t, 4>;
inline constexpr Tint OPAQUE_WHITE{0xffff, 0xffff, 0xffff, 0xffff};

struct Vertex {
    float x = 0;
    float y = 0;
    // Text: the atlas texel. A circle: the offset from its centre, pixels. A
    // stroke: u across the line, v where its fringe ends (see StrokeSplit).
    float u = 0;
    float v = 0;
    // Multiplied into the paint: a glyph's colour, an edge's coverage. A
    // shaded fill: its colour.
    Tint colour = OPAQUE_WHITE;
    float disc = 0;  // a circle's radius, whose coverage the shader works out; 0 elsewhere
};
static_assert(sizeof(Vertex) == 28);

// Indexed triangles: shared vertices keep the upload and the vertex work small.
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    void clear() {
        vertices.clear();
        indices.clear();
    }
};

// Width of the anti-aliasing fringe, pixels: coverage falls from 1 to 0 over
// half a pixel either side of an edge.
inline constexpr float FRINGE = 1.0f;

// The tint of a vertex with that coverage (0..1) of an edge, in whole 1/255 steps.
Tint coverage_tint(float coverage);
// A premultiplied RGBA8 colour (red in the low byte) as a tint of the same value.
Tint tint_from_rgba8(std::uint32_t rgba);

// Segments for a full circle of that radius in pixels, so that the chord
// strays from the arc by at most about a fifth of a pixel.
int circle_segments(float radius);

struct Box {
    Vec2 min;
    Vec2 max;
};

// Index counts of a fill's triangles, appended in this order.
struct FillSplit {
    // Drawn directly. The interior: triangles at full coverage (convex shapes
    // shrunk by half a pixel), whose vertices carry no coverage to interpolate.
    std::uint32_t interior = 0;
    // Circles drawn by their distance from the centre.
    std::uint32_t discs = 0;
    // Edge fringes, and shapes so thin their interior fades too: partial
    // coverage rides on the vertices. None of the three overlaps another.
    std::uint32_t fringe = 0;
    // The rest: triangles for the stencil's winding count, then edge fringes
    // to be drawn only outside the fill.
    std::uint32_t stencilled = 0;
    std::uint32_t stencilled_fringe = 0;
    bool stencilled_discs = false;  // the stencilled triangles include circles
    // The stencilled triangles carry coverage to paint with (thin shapes'),
    // else they cover in full.
    bool cover_tinted = false;
    // The interior carries the paint's colour on its vertices (FillOptions::shade).
    bool shaded = false;
    // A rectangle of the interior the ground is not to be painted under
    // (FillOptions::ground), which holds `beneath` instead. There the interior
    // carries its colour blended over the ground's, less `beneath`: what the
    // fill covers of the ground comes out as before without the ground being
    // painted first (a software rasteriser shades every pixel of every
    // layer). Only a single large convex shape nearly opaque throughout takes
    // a hole: what was drawn on the ground before it then lies over `beneath`
    // rather than over the ground, and shows through the fill a little off,
    // by at most the fill's transparency times the ground's spread within the
    // hole.
    std::optional<Box> hole;
    std::array<float, 4> beneath{};
};

// A paint worked out per vertex instead of per pixel: a gradient of two stops
// along t = dot(p, axis) + offset, clamped to 0..1 (a solid colour has axis
// 0), plus a light fading linearly from its centre to nothing at its radius;
// all premultiplied. A software rasteriser pays for every operation of a
// shader at every pixel; a colour interpolated from the vertices costs a large
// fill a third of a gradient's work, and a light even less. The interior is
// cut where t crosses 0 and 1, so that within each triangle the gradient is
// affine and its interpolation exact, and into wedges around the light.
struct Shade {
    Vec2 axis;
    float offset = 0;
    std::array<float, 4> from{};
    std::array<float, 4> to{};
    Vec2 light_centre;
    float light_radius = 0;  // 0: no light
    std::array<float, 4> light{};
    // The frame, pixels: what lies outside is never seen, and is not shaded.
    Vec2 frame_min;
    Vec2 frame_max;
};

// The frame's ground, as a fill over a hole in it sees it: the ground's shade
// (opaque), and the colour the target holds in the hole instead, beneath
// whatever was drawn there since.
struct Ground {
    const Shade* shade = nullptr;
    std::array<float, 4> beneath{};
};

// Appends the triangles of the convex polygon's part within the frame, cut as
// the shade needs, with their colours on the vertices; over a hole in the
// ground, the shade blended over the ground, less what the hole holds.
// Returns the count of indices added. The shade carries no light of its own
// when the ground has one.
std::uint32_t add_shaded_polygon(std::span<const Vec2> polygon, const Shade& shade, Mesh& out,
                                 const Ground* ground = nullptr);

// Appends the frame outside the hole in the shade, when the shade's light
// stands inside the hole: the parts of the light's wedges between the two,
// rather than four rectangles that every spoke would cut across. Returns the
// count of indices added, 0 when the light stands elsewhere (nothing added).
std::uint32_t add_shaded_ring(const Box& hole, const Shade& shade, Mesh& out);
// A rectangle of whole pixels within the convex interior and the frame, as
// large as the interior's diagonals allow; nothing when too small to be worth
// a hole.
std::optional<Box> hole_within(std::span<const Vec2> interior, const Shade& shade);
// The colour a hole in the ground holds: halfway between the least and most
// of the ground's colour over it, channel by channel.
std::array<float, 4> beneath_colour(const Shade& ground, const Box& hole);
// Appends the convex interior's part outside the hole (which lies within it),
// shaded, as up to four convex pieces. Returns the count of indices added.
std::uint32_t add_shaded_around(std::span<const Vec2> interior, const Box& hole, const Shade& shade, Mesh& out);

// What the paint lets the tessellator take for granted.
struct FillOptions {
    // Painting a point twice looks the same as painting it once (an opaque
    // paint drawn source over).
    bool repaint_is_harmless = false;
    // The paint is transparent all around the path's circles (a glow fading
    // out at its rim): their edges need no coverage worked out.
    bool rims_unseen = false;
    // Interiors at full coverage are shaded per vertex with this, when they
    // are large enough to gain by it (they are then drawn with the vertex
    // colour alone).
    const Shade* shade = nullptr;
    // The frame's ground, the shaded opaque fill under everything (see
    // FillSplit::hole), when a fill may still take a hole out of it: the
    // paint is shaded without a light, drawn source over.
    const Shade* ground = nullptr;
};

// Appends the fill's triangles. A convex sub-path whose fringed bounding box
// touches no other sub-path's covers each point of the fill once, so it is
// drawn directly. When repainting is harmless, convex sub-paths that all wind
// the same way are drawn directly even where they overlap: with one winding
// direction the nonzero rule can cut no hole.
FillSplit tessellate_fill(const Path& path, Vec2 offset, const FillOptions& options, Mesh& out);

// A stroke's triangles: each piece of the line one quad or fan, core and
// fringes together. The coverage across the line is worked out per pixel from
// the vertices' u and v as clamp(v - |u|, 0, 1): u runs from v on one edge to
// -v on the other (from 0 at a fan's centre to v at its rim), in units of the
// fringe, so the core, where |u| is at most v - 1, is covered in full. Three
// strips (a core and two fringes one pixel wide) would cost a software
// rasteriser three passes over every block the line crosses, and three times
// the triangles to set up.
struct StrokeSplit {
    std::uint32_t count = 0;  // indices
    // Some pieces overlap (a sharp join, a line crossing itself, sub-paths that
    // come close): drawn directly, those points would blend twice.
    bool overlaps = false;
    // Some vertices carry less than full coverage in their tint (a line
    // thinner than the fringe, the fading ends of butt and square caps).
    bool tinted = false;
};

StrokeSplit tessellate_stroke(const Path& path, Vec2 offset, const StrokeStyle& style, Mesh& out);

// Shared by the fill and stroke tessellators.

Box bounds(std::span<const Vec2> points);
Box bounds(std::span<const Vertex> vertices);

// A shape of a path for the overlap sweep: its box and whether it may be drawn
// directly, which mark_overlaps clears when its box touches another's.
struct Shape {
    Box box;
    std::uint32_t first = 0;  // where its points start, for the caller
    std::uint32_t count = 0;
    bool direct = false;
    float area = 0;       // twice the signed area (fills)
    float perimeter = 0;  // (fills)
    Vec2 centre;          // a circle (fills): its centre and radius, else radius 0
    float radius = 0;
};
// Comparisons an overlap sweep may make per shape before it gives up.
inline constexpr std::size_t OVERLAP_BUDGET = 64;

// Clears `direct` on every shape whose box touches another's. Reorders the shapes.
void mark_overlaps(std::vector<Shape>& shapes);

inline Vec2 perpendicular(Vec2 v) {
    return {-v.y, v.x};
}
inline float cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}
inline Vec2 unit(Vec2 v) {
    float l = length(v);
    return l > 0.0f ? v / l : Vec2{1.0f, 0.0f};
}
// Points closer than this, pixels, are one: two arcs meeting at a corner
// compute it twice with different rounding, and the sliver of an edge between
// the two would have a normal pointing anywhere.
inline constexpr float SAME_POINT = 1e-3f;
inline bool same_point(Vec2 a, Vec2 b) {
    return length_squared(a - b) < SAME_POINT * SAME_POINT;
}
inline std::uint32_t add_vertex(Mesh& out, Vec2 p, Tint tint) {
    out.vertices.push_back({p.x, p.y, 0, 0, tint});
    return static_cast<std::uint32_t>(out.vertices.size() - 1);
}
// Two triangles a b c, a c d.
inline void add_quad(std::vector<std::uint32_t>& indices, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                     std::uint32_t d) {
    indices.insert(indices.end(), {a, b, c, a, c, d});
}
// Offset vector at a corner between edges with unit normals a and b: moving
// the corner by `distance` times it moves both edges by `distance`. The length
// is capped for near-reversals, where the exact miter runs off to infinity.
Vec2 miter(Vec2 a, Vec2 b, float cap);

}  // namespace velorinth::canvas::detail
