// The Pen and the canvas set-up of the game.
#include "draw/paint.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <fmt/format.h>

#include "assets/assets.hpp"
#include "canvas/utf8.hpp"

namespace velorinth {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// The name load_font looks up among the assets built into the program.
constexpr const char* FONT_FILE = "Inter-Bold.ttf";

// These are the code points with Unicode's White_Space property. They include the no-break spaces
// U+00A0 and U+202F, so wrap may break a line there too.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The width is expected in pixels: stroke applies the scale before calling.
canvas::StrokeStyle pen_stroke(float width) {
    return {width, canvas::LineCap::Round, canvas::LineJoin::Round, 10.0f};
}

}  // namespace

// One font id for the whole program: load_font stores it, and text and width read it through get.
FontCell FONT;

std::optional<canvas::FontId> FontCell::get() const {
    // The acquire load pairs with the release half of the exchange in set_once. A negative value
    // means no font has been stored.
    std::int64_t v = value_.load(std::memory_order_acquire);
    if (v < 0) return std::nullopt;
    return static_cast<canvas::FontId>(v);
}

bool FontCell::set_once(canvas::FontId font) {
    // The exchange succeeds only while the cell still holds -1, so the first font stays and later
    // calls return false. On failure the exchange overwrites its expected value, which is why that
    // is a local variable.
    std::int64_t empty = -1;
    return value_.compare_exchange_strong(empty, static_cast<std::int64_t>(font), std::memory_order_acq_rel);
}

float clamp01(float t) {
    // std::clamp would pass NaN through, so it is turned into 0 first.
    return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
}

float fract(float x) {
    // The result is measured up from the floor, so negative input works too: -0.25 gives 0.75.
    return x - std::floor(x);
}

View view_for(float width, float height) {
    // The smaller of the two ratios wins, so the whole design area fits and the longer direction
    // shows more. A target of twice the design width at the design height has scale 1 and a
    // half_width equal to DESIGN_WIDTH.
    float by_height = height / DESIGN_HEIGHT;
    float scale = width / DESIGN_WIDTH;
    if (!std::isnan(by_height)) scale = std::min(scale, by_height);
    // The lower limit keeps the divisions below from dividing by zero when the target has no width
    // or height.
    scale = std::max(scale, 0.01f);
    return {scale, width / scale / 2.0f, height / scale / 2.0f};
}

Rgba mix(Rgba a, Rgba b, float t) {
    t = clamp01(t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Rgba lighten(Rgba c, float t) {
    t = clamp01(t);
    return {c.r + (1.0f - c.r) * t, c.g + (1.0f - c.g) * t, c.b + (1.0f - c.b) * t, c.a};
}

Rgba fade(Rgba c, float t) {
    // The alpha is multiplied, not replaced: 0.8 faded by 0.5 becomes 0.4. As t is clamped to 1,
    // fading cannot make a colour more opaque.
    return {c.r, c.g, c.b, c.a * clamp01(t)};
}

Pen Pen::for_target(canvas::Canvas& canvas, std::uint32_t width, std::uint32_t height) {
    View view = view_for(static_cast<float>(width), static_cast<float>(height));
    return Pen{canvas, view.half_width, view.half_height, view.scale};
}

// Like the other path builders here, it takes virtual units and returns a path already in pixels,
// so the result must not be scaled again.
canvas::Path Pen::rect_path(Vec2 pos, Vec2 size) const {
    canvas::Path path;
    path.move_to(pos * scale);
    path.line_to(Vec2{pos.x, pos.y + size.y} * scale);
    path.line_to(Vec2{pos.x + size.x, pos.y + size.y} * scale);
    path.line_to(Vec2{pos.x + size.x, pos.y} * scale);
    path.close();
    return path;
}

canvas::Path Pen::rounded_path(Vec2 pos, Vec2 size, float radius) const {
    canvas::Path path;
    add_rounded(path, pos, size, radius);
    return path;
}

// Appending to the caller's path lets several shapes share one fill.
void Pen::add_rounded(canvas::Path& path, Vec2 pos, Vec2 size, float radius) const {
    path.rounded_rect(pos * scale, size * scale, radius * scale);
}

canvas::Path Pen::circle_path(Vec2 centre, float radius) const {
    canvas::Path path;
    path.circle(centre * scale, radius * scale);
    return path;
}

canvas::Path Pen::polygon_path(Vec2 centre, float radius, int sides, float start_angle) const {
    canvas::Path path;
    add_polygon(path, centre, radius, sides, start_angle);
    return path;
}

void Pen::add_polygon(canvas::Path& path, Vec2 centre, float radius, int sides, float start_angle) const {
    for (int i = 0; i < sides; ++i) {
        // With y pointing down, growing angles run clockwise on screen. Six sides from -PI / 2 put
        // the first vertex at the top and the others 60 degrees apart.
        float angle = start_angle + 2.0f * PI * static_cast<float>(i) / static_cast<float>(sides);
        Vec2 vertex = Vec2{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)} * scale;
        if (i == 0) {
            path.move_to(vertex);
        } else {
            path.line_to(vertex);
        }
    }
    path.close();
}

canvas::Path Pen::soul_path(Vec2 centre, float radius) const {
    return polygon_path(centre, radius, 6, -PI / 2);
}

// The cut must not exceed half of either side, or opposite corners would cross. A width of 100
// with a cut of 10 leaves a top edge from 10 to 90.
canvas::Path Pen::chamfered_path(Vec2 pos, Vec2 size, float cut) const {
    float x = pos.x, y = pos.y, w = size.x, h = size.y;
    canvas::Path path;
    path.move_to(Vec2{x + cut, y} * scale);
    path.line_to(Vec2{x + w - cut, y} * scale);
    path.line_to(Vec2{x + w, y + cut} * scale);
    path.line_to(Vec2{x + w, y + h - cut} * scale);
    path.line_to(Vec2{x + w - cut, y + h} * scale);
    path.line_to(Vec2{x + cut, y + h} * scale);
    path.line_to(Vec2{x, y + h - cut} * scale);
    path.line_to(Vec2{x, y + cut} * scale);
    path.close();
    return path;
}

canvas::Path Pen::strip_path(Vec2 pos, Vec2 size) const {
    // Half the height as inset makes both ends 45-degree points. A strip of 200 by 40 has its top
    // edge from 20 to 180; the width must be at least the height.
    float x = pos.x, y = pos.y, w = size.x, h = size.y, d = h / 2.0f;
    canvas::Path path;
    path.move_to(Vec2{x + d, y} * scale);
    path.line_to(Vec2{x + w - d, y} * scale);
    path.line_to(Vec2{x + w, y + d} * scale);
    path.line_to(Vec2{x + w - d, y + h} * scale);
    path.line_to(Vec2{x + d, y + h} * scale);
    path.line_to(Vec2{x, y + d} * scale);
    path.close();
    return path;
}

void Pen::fill(const canvas::Path& path, Rgba colour) const {
    canvas.fill(path, canvas::Paint::solid(colour));
}

void Pen::fill_paint(const canvas::Path& path, const canvas::Paint& paint) const {
    canvas.fill(path, paint);
}

void Pen::stroke(const canvas::Path& path, Rgba colour, float width) const {
    // The width is in virtual units like the path builders' input, so outlines keep their
    // proportion to the shapes at any scale.
    canvas.stroke(path, canvas::Paint::solid(colour), pen_stroke(width * scale));
}

void Pen::screen(Rgba colour) const {
    // The rectangle reaches 4 units past the view on each side, hence 8 more in each size, which
    // keeps its own edges out of sight.
    fill(rect_path({-half_width - 4, -half_height - 4}, {2 * half_width + 8, 2 * half_height + 8}), colour);
}

void Pen::sky(Rgba top, Rgba bottom, const Glow& glow) const {
    auto path = rect_path({-half_width - 4, -half_height - 4}, {2 * half_width + 8, 2 * half_height + 8});
    // The gradient spans the visible height, not the larger rectangle, so the two colours land
    // exactly on the view's edges.
    auto paint = canvas::Paint::linear(Vec2{0, -half_height} * scale, Vec2{0, half_height} * scale, top, bottom);
    fill_paint(path, paint.lit(glow.centre * scale, glow.radius * scale, glow.colour));
}

void Pen::glow(Vec2 centre, float radius, Rgba colour) const {
    auto path = circle_path(centre, radius);
    // The outer stop is the same colour at zero alpha, so the glow thins out without shifting its
    // hue.
    auto paint = canvas::Paint::radial(centre * scale, 0.0f, radius * scale, colour, fade(colour, 0.0f));
    additive([&] { fill_paint(path, paint); });
}

void Pen::soul(Vec2 centre, float radius, Rgba colour) const {
    fill(soul_path(centre, radius), colour);
}

void Pen::text(Vec2 pos, float size, int align, std::string_view string, Rgba colour) const {
    auto font = FONT.get();
    // Without a font nothing is drawn, while width still returns an estimate, so layouts keep
    // working.
    if (!font || string.empty()) return;
    canvas::TextStyle style{*font, size * scale,
                            align == ALIGN_CENTRE  ? canvas::TextAlign::Centre
                            : align == ALIGN_RIGHT ? canvas::TextAlign::Right
                                                   : canvas::TextAlign::Left,
                            canvas::TextBaseline::Top};
    // The shadow's offset grows with the text but never drops below 1.5: size 12 uses 1.5 and size
    // 44 uses 3.52. The shadow is drawn first so the letters cover it, and its alpha follows the
    // text's, so both fade together.
    float offset = std::max(0.08f * size, 1.5f);
    // Failures are ignored: a frame is never abandoned for one line of text.
    (void)canvas.fill_text(style, (pos + Vec2{offset, offset}) * scale, string, Rgba{0, 0, 0, 0.6f * colour.a});
    (void)canvas.fill_text(style, pos * scale, string, colour);
}

float Pen::width(std::string_view string, float size) const {
    if (auto font = FONT.get()) {
        auto measured =
            canvas.measure_text({*font, size * scale, canvas::TextAlign::Left, canvas::TextBaseline::Top}, string);
        // The text was measured at its pixel size, so the result is divided back into virtual
        // units.
        if (measured) return *measured / scale;
    }
    // The estimate counts bytes, not characters: ten bytes at size 20 give 110 units.
    return static_cast<float>(string.size()) * size * 0.55f;
}

void Pen::spaced(Vec2 centre, float size, float spacing, std::string_view string, Rgba colour) const {
    if (string.empty()) return;
    std::size_t count = 0;
    for (std::size_t at = 0; at < string.size(); at += canvas::decode_utf8(string, at).size)
        ++count;
    // n characters have n - 1 gaps. Three characters measuring 60 with a spacing of 10 take 80 in
    // all, so the first starts 40 left of the centre.
    float total = width(string, size) + static_cast<float>(count > 0 ? count - 1 : 0) * spacing;
    float x = centre.x - total / 2.0f;
    for (std::size_t at = 0; at < string.size();) {
        // Stepping by whole code points keeps a multi-byte character in one piece.
        std::size_t length = canvas::decode_utf8(string, at).size;
        std::string_view character = string.substr(at, length);
        at += length;
        text({x, centre.y}, size, ALIGN_LEFT, character, colour);
        x += width(character, size) + spacing;
    }
}

std::vector<std::string> Pen::wrap(std::string_view string, float size, float max_width) const {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < string.size()) {
        // Skip white space, then take the word up to the next white space.
        canvas::CodePoint cp = canvas::decode_utf8(string, at);
        if (is_white_space(cp.value)) {
            at += cp.size;
            continue;
        }
        std::size_t start = at;
        while (at < string.size()) {
            cp = canvas::decode_utf8(string, at);
            if (is_white_space(cp.value)) break;
            at += cp.size;
        }
        std::string_view word = string.substr(start, at - start);
        // Words are joined by a single space, so runs of white space collapse and a newline in the
        // text does not force a break.
        std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
        // The test is skipped on an empty line, so a word wider than max_width gets a line to
        // itself, unbroken, instead of leaving an empty line before it.
        if (!line.empty() && width(candidate, size) > max_width) {
            lines.push_back(std::move(line));
            line = std::string(word);
        } else {
            line = std::move(candidate);
        }
    }
    // The last line is still pending when the input ends. Empty or blank input leaves it empty and
    // returns no lines.
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

void Pen::panel(Vec2 pos, Vec2 size, Rgba accent) const {
    float x = pos.x, y = pos.y, w = size.x, h = size.y;
    // A quarter of the height keeps the corners apart on low panels: a height of 40 cuts 10, and
    // from 72 upwards the cut stays at 18.
    float cut = std::min(0.25f * h, 18.0f);
    // The shadow goes first, so the nearly opaque body hides all but its lower right edge.
    fill(chamfered_path(pos + Vec2{6, 8}, size, cut), Rgba{0, 0, 0, 120.0f / 255.0f});
    auto body = chamfered_path(pos, size, cut);
    Rgba top = rgb(26, 24, 58);
    Rgba bottom = rgb(10, 10, 26);
    top.a = bottom.a = 236.0f / 255.0f;
    fill_paint(body, canvas::Paint::linear(Vec2{x, y} * scale, Vec2{x, y + h} * scale, top, bottom));
    stroke(body, fade(accent, 0.65f), 1.6f);
    canvas::Path rule;
    rule.move_to(Vec2{x + cut + 6, y + 1.5f} * scale);
    rule.line_to(Vec2{x + w - cut - 6, y + 1.5f} * scale);
    stroke(rule, fade(lighten(accent, 0.4f), 0.8f), 1.4f);
    // The crest is centred on the top edge and drawn last, so it covers the border and the
    // highlight line where they pass behind it.
    auto crest = polygon_path({x + w / 2, y}, 7, 6, -PI / 2);
    fill(crest, rgb(10, 10, 26));
    stroke(crest, fade(accent, 0.8f), 1.4f);
}

std::optional<canvas::Canvas> build_canvas(std::uint32_t width, std::uint32_t height) {
    auto created = canvas::Canvas::create();
    if (!created) {
        std::fputs(fmt::format("Failed to create canvas: {}\n", created.error().message).c_str(), stderr);
        return std::nullopt;
    }
    // A missing font does not stop the set-up: load_font reports it and the canvas is still
    // returned.
    load_font(*created);
    // A size of zero is raised to one pixel before it reaches the canvas.
    configure_canvas(*created, std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1));
    return std::move(*created);
}

void configure_canvas(canvas::Canvas& canvas, std::uint32_t width, std::uint32_t height) {
    canvas.set_size(width, height);
    // Resetting first keeps repeated calls, as on a resize, from adding one translation to
    // another. For 1280 by 720 the origin lands on pixel (640, 360), the centre that the Pen's
    // coordinates count from.
    canvas.reset_transform();
    canvas.translate({static_cast<float>(width) / 2.0f, static_cast<float>(height) / 2.0f});
}

void load_font(canvas::Canvas& canvas) {
    auto bytes = assets::find(FONT_FILE);
    if (!bytes) {
        std::fputs(fmt::format("Failed to load font: {} is not built into the program\n", FONT_FILE).c_str(), stderr);
        return;
    }
    auto font = canvas.add_font(*bytes);
    if (!font) {
        std::fputs(fmt::format("Failed to load font: {}\n", font.error().message).c_str(), stderr);
        return;
    }
    // The result is ignored: when another canvas has already stored its font id, that first one
    // stays in use.
    FONT.set_once(*font);
}

}  // namespace velorinth
