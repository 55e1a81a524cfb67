// The 2D vector canvas over OpenGL 3.3 core: paths, solid and gradient paints,
// strokes, text from a FreeType glyph atlas, blend state. Drawing is recorded on
// the CPU during a frame and sent to the GPU in one flush: one buffer upload,
// then at most five draw calls per filled path (two for its convex shapes
// that stand apart, three for the rest), three per stroked path and one per
// run of text, however many shapes a path holds. Edges are anti-aliased by a
// fringe of partial coverage, one pixel wide, rather than by multisampling.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/vec2.hpp"

namespace velorinth::canvas {

// What creating the canvas, registering a font or drawing text can fail with.
struct Error {
    std::string message;
};

// A path of flattened sub-paths, in pixels. Curves (circles, ellipses, rounded
// corners) are flattened when added, finely enough for their pixel size, so the
// canvas only ever sees polylines.
class Path {
  public:
    void move_to(Vec2 point);
    void line_to(Vec2 point);
    void close();
    void rect(Vec2 position, Vec2 size);
    void rounded_rect(Vec2 position, Vec2 size, float radius);
    void circle(Vec2 centre, float radius);
    void ellipse(Vec2 centre, Vec2 radii);

    struct SubPath {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        bool closed = false;
        bool convex = false;  // known convex by construction (a rectangle, circle...); otherwise tested when filled
        // A circle: its centre and radius, which the canvas fills exactly (its
        // points hold the flattened outline all the same). 0 for other shapes.
        Vec2 centre;
        float radius = 0;
    };
    std::span<const Vec2> points() const { return points_; }
    std::span<const SubPath> sub_paths() const { return sub_paths_; }
    bool empty() const { return points_.empty(); }
    void clear();

  private:
    void arc(Vec2 centre, Vec2 radii, float start, float sweep, bool start_new);
    std::vector<Vec2> points_;
    std::vector<SubPath> sub_paths_;
    bool open_ = false;  // the last sub-path still takes line_to
};

struct GradientStop {
    float offset = 0.0f;
    Rgba colour;
};

// How a path is coloured: one colour, or a gradient in the pixel space of the
// path (affected by the transform in force when the paint is used).
struct Paint {
    enum class Kind : std::uint8_t { Solid, Linear, Radial };
    static constexpr std::size_t MAX_STOPS = 8;

    Kind kind = Kind::Solid;
    Vec2 start;              // linear: the point of offset 0; radial: the centre
    Vec2 end;                // linear: the point of offset 1
    float inner_radius = 0;  // radial: offset 0 on this circle
    float outer_radius = 0;  // radial: offset 1 on this circle
    std::array<GradientStop, MAX_STOPS> stops{};
    std::uint32_t stop_count = 1;
    // A light added to the paint's premultiplied colour: `colour` at `centre`,
    // fading linearly to nothing at `radius` (pixels, under the transform like
    // the gradient). Over an opaque paint this is what an additive radial glow
    // drawn over the fill would add, for the cost of one pass instead of two.
    // None while the radius is 0.
    struct Light {
        Vec2 centre;
        float radius = 0;
        Rgba colour{0, 0, 0, 0};
    };
    Light light;

    static Paint solid(Rgba colour);
    static Paint linear(Vec2 start, Vec2 end, Rgba from, Rgba to);
    static Paint radial(Vec2 centre, float inner_radius, float outer_radius, Rgba inner, Rgba outer);
    // Several stops, offsets 0..1 in ascending order; extra stops beyond MAX_STOPS are dropped.
    static Paint linear(Vec2 start, Vec2 end, std::span<const GradientStop> stops);
    static Paint radial(Vec2 centre, float inner_radius, float outer_radius, std::span<const GradientStop> stops);
    // This paint with a light added.
    Paint lit(Vec2 centre, float radius, Rgba colour) const;
};

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

struct StrokeStyle {
    float width = 1.0f;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    float miter_limit = 10.0f;
};

enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    SourceColour,
    OneMinusSourceColour,
    DestinationColour,
    OneMinusDestinationColour,
    SourceAlpha,
    OneMinusSourceAlpha,
    DestinationAlpha,
    OneMinusDestinationAlpha,
};

// A composite operation as explicit factors, applied to premultiplied colours.
struct Blend {
    BlendFactor source_colour = BlendFactor::One;
    BlendFactor destination_colour = BlendFactor::OneMinusSourceAlpha;
    BlendFactor source_alpha = BlendFactor::One;
    BlendFactor destination_alpha = BlendFactor::OneMinusSourceAlpha;
    friend constexpr bool operator==(const Blend&, const Blend&) = default;

    static constexpr Blend source_over() { return {}; }
    static constexpr Blend additive() {
        return {BlendFactor::One, BlendFactor::One, BlendFactor::One, BlendFactor::One};
    }
};

enum class TextAlign : std::uint8_t { Left, Centre, Right };
enum class TextBaseline : std::uint8_t { Top, Alphabetic };

using FontId = std::uint32_t;

struct TextStyle {
    FontId font = 0;
    float size = 16.0f;  // pixels per em
    TextAlign align = TextAlign::Left;
    TextBaseline baseline = TextBaseline::Top;
};

// Where a flush puts the frame: the default framebuffer of the current GL
// context (a window), or a 2D RGBA8 texture (drawn with row 0 at the top, so it
// reads back top to bottom).
struct FlushTarget {
    std::uint32_t texture = 0;  // 0: the default framebuffer
    static FlushTarget window() { return {}; }
    static FlushTarget to_texture(std::uint32_t name) { return {name}; }
};

struct FrameStats {
    std::uint32_t draw_calls = 0;  // every glDraw* of the last flush
    std::uint32_t vertices = 0;
    std::uint32_t commands = 0;
};

class Canvas {
  public:
    // Creates the canvas's GL objects in the GL context current on this thread;
    // every later call needs that context current too.
    static std::expected<Canvas, Error> create();

    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;
    ~Canvas();

    // The drawing surface in pixels; the next flush renders at this size.
    void set_size(std::uint32_t width, std::uint32_t height);
    std::uint32_t width() const;
    std::uint32_t height() const;

    void save();
    void restore();  // without a matching save: nothing happens
    void reset_transform();
    void translate(Vec2 offset);
    void set_blend(Blend blend);

    void fill(const Path& path, const Paint& paint);
    void stroke(const Path& path, const Paint& paint, const StrokeStyle& style);

    // A font from memory (the bytes are copied).
    std::expected<FontId, Error> add_font(std::span<const std::byte> bytes);
    std::expected<void, Error> fill_text(const TextStyle& style, Vec2 position, std::string_view text, Rgba colour);
    // The advance width in pixels, exactly as fill_text lays it out.
    std::expected<float, Error> measure_text(const TextStyle& style, std::string_view text);

    // Renders everything recorded since the last flush (on a cleared,
    // transparent frame) into the target and starts a new frame.
    void flush(FlushTarget target);
    // Drops what was recorded without drawing it.
    void discard();

    const FrameStats& last_flush() const;

    struct State;

  private:
    explicit Canvas(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velorinth::canvas
