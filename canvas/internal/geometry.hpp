// Internal: the vertex layout the canvas uploads and the CPU tessellation of
// fills (triangle fans per sub-path, for the stencil's winding count) and
// strokes (segment quads, joins and caps, unioned by the stencil).
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/canvas.hpp"

namespace velorinth::canvas::detail {

struct Vertex {
    float x = 0;
    float y = 0;
    float u = 0;  // atlas texel (text only)
    float v = 0;
    std::uint32_t colour = 0xffffffffu;  // premultiplied RGBA8, multiplied into the paint
};
static_assert(sizeof(Vertex) == 20);

// Indexed triangles: shared vertices keep the upload and the vertex work small.
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    void clear() {
        vertices.clear();
        indices.clear();
    }
};

// Segments for a full circle of that radius in pixels, so that the chord
// strays from the arc by at most about a fifth of a pixel.
int circle_segments(float radius);

// Index counts of a fill's triangles, appended in this order: first the
// triangles that can be drawn directly, then those that need the stencil's
// winding count.
struct FillSplit {
    std::uint32_t direct = 0;
    std::uint32_t stencilled = 0;
};

// Appends the fan triangles of every sub-path with at least three points. A
// convex sub-path whose bounding box touches no other sub-path's covers each
// point of the fill once, so its fan is drawn directly, without the stencil.
FillSplit tessellate_fill(const Path& path, Vec2 offset, Mesh& out);

// Appends triangles covering the stroke; overlaps are expected (the canvas
// draws them through the stencil so nothing is blended twice).
void tessellate_stroke(const Path& path, Vec2 offset, const StrokeStyle& style, Mesh& out);

}  // namespace velorinth::canvas::detail
