// The Pen: the game's drawing helper over the canvas for one frame. It adds the
// virtual screen of 960 x 720 units centred on the target, one scale from units
// to pixels, the built-in typeface with a drop shadow on every line of text,
// the framed panel, additive glows and the game's path shapes. Drawing code
// elsewhere works in virtual units; only the Pen multiplies by the scale.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/vec2.hpp"

namespace velorinth {

constexpr float DESIGN_WIDTH = 960.0f;
constexpr float DESIGN_HEIGHT = 720.0f;

// The scale rule for a target of width x height pixels and the visible area
// it gives, in virtual units.
struct View {
    float scale = 1.0f;  // pixels per unit: min(w / 960, h / 720), at least 0.01
    float half_width = 480.0f;
    float half_height = 360.0f;
};
View view_for(float width, float height);

// t clamped to 0..1; not a number gives 0. Alphas and fades of every screen go through it.
float clamp01(float t);
// The fractional part, x - floor(x), in [0, 1): the phase of a repeating animation.
float fract(float x);

// Colour helpers; t is clamped to 0..1 first.
Rgba mix(Rgba a, Rgba b, float t);  // every channel a + (b - a) t
Rgba lighten(Rgba c, float t);      // red, green, blue towards white; alpha kept
Rgba fade(Rgba c, float t);         // alpha times t

// The canvas's identifier of the one typeface: empty until a font loads, then
// set once for the whole process.
class FontCell {
  public:
    std::optional<canvas::FontId> get() const;
    // Stores the identifier if the cell is empty; reports whether it did.
    bool set_once(canvas::FontId font);

  private:
    std::atomic<std::int64_t> value_{-1};
};
extern FontCell FONT;

// Text alignment by the anchor's place on the line.
constexpr int ALIGN_LEFT = 0;
constexpr int ALIGN_CENTRE = 1;
constexpr int ALIGN_RIGHT = 2;

// A radial fade from colour at the centre to nothing at the radius (units),
// added onto what lies beneath; none while the radius is 0.
struct Glow {
    Vec2 centre;
    float radius = 0.0f;
    Rgba colour{0, 0, 0, 0};
};

struct Pen {
    canvas::Canvas& canvas;
    float half_width = 480.0f;
    float half_height = 360.0f;
    float scale = 1.0f;

    // The frame's pen for a target of that many pixels.
    static Pen for_target(canvas::Canvas& canvas, std::uint32_t width, std::uint32_t height);

    // Path builders: positions and sizes in units, the paths in pixels.
    canvas::Path rect_path(Vec2 pos, Vec2 size) const;
    canvas::Path rounded_path(Vec2 pos, Vec2 size, float radius) const;
    void add_rounded(canvas::Path& path, Vec2 pos, Vec2 size, float radius) const;
    canvas::Path circle_path(Vec2 centre, float radius) const;
    // Vertex i at start_angle + 2 pi i / sides; no sides gives an empty path.
    canvas::Path polygon_path(Vec2 centre, float radius, int sides, float start_angle) const;
    void add_polygon(canvas::Path& path, Vec2 centre, float radius, int sides, float start_angle) const;
    // A hexagon with a vertex pointing up: the player's soul and the menu cursor.
    canvas::Path soul_path(Vec2 centre, float radius) const;
    // The box with each corner cut off by cut.
    canvas::Path chamfered_path(Vec2 pos, Vec2 size, float cut) const;
    // A bar with pointed ends, points h / 2 deep.
    canvas::Path strip_path(Vec2 pos, Vec2 size) const;

    void fill(const canvas::Path& path, Rgba colour) const;
    void fill_paint(const canvas::Path& path, const canvas::Paint& paint) const;
    // Width in units; round caps and joins, miter limit 10.
    void stroke(const canvas::Path& path, Rgba colour, float width) const;
    // The visible area plus 4 units on every side.
    void screen(Rgba colour) const;
    // The visible area in a vertical gradient, with a glow lit into the same
    // pass: what glow() over it would give, for the cost of one layer.
    void sky(Rgba top, Rgba bottom, const Glow& glow = {}) const;
    // A radial fade from colour to transparent, added onto what lies beneath.
    void glow(Vec2 centre, float radius, Rgba colour) const;
    void soul(Vec2 centre, float radius, Rgba colour) const;

    // Runs draw with additive blending (one, one), the canvas state saved around it.
    template <class Draw>
    void additive(Draw&& draw) const {
        canvas.save();
        canvas.set_blend(canvas::Blend::additive());
        draw();
        canvas.restore();
    }

    // One line, pos its top and (by align 0, 1, 2) its left end, centre or
    // right end, with a soft shadow below it. Nothing without the font.
    void text(Vec2 pos, float size, int align, std::string_view string, Rgba colour) const;
    // The advance width of one line, units; about 0.55 size a byte without the font.
    float width(std::string_view string, float size) const;
    // Letter-spaced line centred on centre.x, top at centre.y.
    void spaced(Vec2 centre, float size, float spacing, std::string_view string, Rgba colour) const;
    // Greedy word wrap; a word wider than max_width stands alone on its line.
    std::vector<std::string> wrap(std::string_view string, float size, float max_width) const;
    // The game's framed box: shadow, gradient body, border, top rule and crest.
    void panel(Vec2 pos, Vec2 size, Rgba accent) const;
};

// Frame set-up for the window host and the screenshot mode. The GL context the
// canvas draws with must be current.
// Creates the canvas, loads the font and sizes it; prints "Failed to create
// canvas: ..." and gives nothing on failure.
std::optional<canvas::Canvas> build_canvas(std::uint32_t width, std::uint32_t height);
// Sets the canvas to width x height pixels with virtual (0, 0) at its centre.
void configure_canvas(canvas::Canvas& canvas, std::uint32_t width, std::uint32_t height);
// Registers the built-in typeface; the first success fills FONT. A failure is
// printed ("Failed to load font: ...") and the game goes on without text.
void load_font(canvas::Canvas& canvas);

}  // namespace velorinth
