// The fight scene, drawn back to front: backdrop, arena glow, floor and its
// rule pattern, border, rule-change warning, warden figure, bullets, soul.
#include "draw/scene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "draw/palette.hpp"
#include "effects/batch.hpp"

namespace velorinth {
namespace {

// Paints one frame of a fight from a const Battle, a Pen and a clock. draw_fight turns the beat
// count into a pulse and the current rule into an accent colour, then hands both down through the
// backdrop, the arena, the warden figure, the bullets and the soul, each painting over the last.
// Nothing is stored between frames, so equal inputs give an equal picture. Layout is in virtual
// units: the Pen's own builders scale them, while points given straight to a canvas path or to an
// effect must be multiplied by pen.scale first. Effects are collected in a Batch and flushed in
// one colour, and the place of that flush among the fills decides what covers what.
constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0f * PI;

// --- backdrop ---

constexpr int STAR_COUNT = 140;
// Indices 0, 9, ... 135 are bright: 16 of the 140 stars.
constexpr int BRIGHT_STAR_EVERY = 9;
// The star field reaches 20 units past the visible edge. The sway in draw_stars is at most 3
// units, so it cannot pull the field's border into view.
constexpr float STAR_MARGIN = 20.0f;

// The unit position (each axis -1..1) of star i: a fixed 32-bit hash, so the
// sky is the same every run and only sway and twinkle move.
constexpr Vec2 star_unit_position(std::uint32_t i) {
    // The arithmetic is unsigned on purpose: it wraps modulo 2^32, which is well defined and
    // allowed in a constant expression, where signed overflow would not compile.
    const std::uint32_t u = 0x9E3779B9u + i * 0xDAA66D2Bu;
    std::uint32_t h = u ^ 0x85EBCA6Bu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    const std::uint32_t v = h ^ (h >> 16);
    // The low 16 bits give x and the high 16 bits y. Dividing by 65536 keeps each in [-1, 1): 0
    // gives -1, 0x8000 gives 0, and 1 itself is not reached.
    return {static_cast<float>(v & 0xFFFFu) / 65536.0f * 2.0f - 1.0f,
            static_cast<float>(v >> 16) / 65536.0f * 2.0f - 1.0f};
}

// Filled at compile time, so a frame only reads the table; star_unit_position has to stay
// constexpr for this.
constexpr std::array<Vec2, STAR_COUNT> STARS = [] {
    std::array<Vec2, STAR_COUNT> stars{};
    for (std::uint32_t i = 0; i < STAR_COUNT; ++i)
        stars[i] = star_unit_position(i);
    return stars;
}();

// Stars are sorted into two paths by brightness, so the whole sky costs two fills however many
// stars there are.
void draw_stars(const Pen& pen, float clock) {
    canvas::Path small;
    canvas::Path bright;
    for (int i = 0; i < STAR_COUNT; ++i) {
        const float fi = static_cast<float>(i);
        const Vec2 unit = STARS[static_cast<std::size_t>(i)];
        // Only x sways. Adding the index to the phase keeps neighbouring stars from moving in
        // step.
        const Vec2 centre{(pen.half_width + STAR_MARGIN) * unit.x + 3.0f * std::sin(fi + 0.15f * clock),
                          (pen.half_height + STAR_MARGIN) * unit.y};
        // The radius factor swings between 0.7 and 1.3. The remainder i % 7 picks one of seven
        // rates from 0.8 to 2.6, so the stars do not twinkle together.
        const float twinkle = 1.0f + 0.3f * std::sin(fi + (0.3f * static_cast<float>(i % 7) + 0.8f) * clock);
        if (i % BRIGHT_STAR_EVERY == 0) {
            bright.circle(centre * pen.scale, 1.8f * twinkle * pen.scale);
        } else {
            small.circle(centre * pen.scale, twinkle * pen.scale);
        }
    }
    pen.fill(small, rgba(170, 180, 240, 140));
    pen.fill(bright, rgba(230, 236, 255, 220));
}

// All five waves go into one path and one stroke; each move_to starts a new line, so they are not
// joined to each other.
void draw_drifting_lines(const Pen& pen, float clock, Rgba accent, float level) {
    constexpr int LINES = 5;
    constexpr int SEGMENTS = 48;
    constexpr float LINE_GAP = 26.0f;
    constexpr float WAVE = 18.0f;
    constexpr float SWELL = 40.0f;
    // Both ends lie 40 units outside the visible area, which hides the line caps.
    const float reach = pen.half_width + 40.0f;
    // This is the loop's swell term at u = 0, so the starting point lies on the same curve as the
    // points that follow.
    const float swell = SWELL * std::sin(0.2f * clock);
    canvas::Path path;
    for (int j = 0; j < LINES; ++j) {
        // j - 2 centres the five lines on a quarter of the half height above the middle: with
        // half_height 360 they rest at -142, -116, -90, -64 and -38.
        const float base = -0.25f * pen.half_height + LINE_GAP * static_cast<float>(j - 2);
        const float phase = 0.4f * static_cast<float>(j) + 0.35f * clock;
        path.move_to(Vec2{-reach, base + WAVE * std::sin(phase) + swell} * pen.scale);
        for (int k = 1; k <= SEGMENTS; ++k) {
            const float u = static_cast<float>(k) / SEGMENTS;
            // 10 PI u puts five full waves along the line, while the swell covers only 3 radians,
            // less than half a wave, and so bends the line as a whole.
            const float y = base + WAVE * std::sin(phase + 10.0f * PI * u) + SWELL * std::sin(0.2f * clock + 3.0f * u);
            path.line_to(Vec2{reach * (2.0f * u - 1.0f), y} * pen.scale);
        }
    }
    pen.stroke(path, fade(accent, clamp01(0.05f + 0.05f * level)), 1.4f);
}

// --- warden figures ---

effects::Spot spot(const Pen& pen, Vec2 centre, float radius, float clock, std::uint32_t seed = 0) {
    // Effects work in pixels, so centre and radius are scaled here; callers pass units and must
    // not scale them beforehand.
    return {centre * pen.scale, radius * pen.scale, clock, seed};
}

void disc(const Pen& pen, Vec2 centre, float radius, Rgba colour) {
    pen.fill(pen.circle_path(centre, radius), colour);
}

// A closed ring with no taper. The start angle still shows when the ring is dashed: callers tie it
// to the clock to make the dashes turn, and its sign sets the direction.
constexpr effects::Arc full_arc(float radius, float width, float start, std::uint32_t dashes, float fill) {
    return {radius, width, start, TAU, dashes, fill, effects::Taper::none};
}

// The parts of a figure every warden shares: its colours, its spot and the
// pulse, as the per-warden drawings below read them.
struct Figure {
    // Held by reference, so a Figure must not outlive the Pen it was built with;
    // draw_warden_figure uses it only within its own call.
    const Pen& pen;
    Vec2 centre;
    float size;
    float clock;
    float pulse;
    float alpha;  // already clamped to 0..1
    Rgba colour;  // c: the warden's colour at the figure's alpha
    Rgba light;   // c': lightened towards white, same alpha

    // The factor multiplies the figure's size, so at(1.3f) on a figure of size 34 has a radius of
    // 44.2 units.
    effects::Spot at(float radius_factor = 1.0f, std::uint32_t seed = 0) const {
        return spot(pen, centre, radius_factor * size, clock, seed);
    }
};

// The effects are flushed before the disc is filled, so the solid core lies over them. Its radius
// goes from 0.55 of the size at rest to 0.61 on the beat.
void lumen(const Figure& f) {
    effects::Batch batch;
    batch.halo(f.at(), 0.7f);
    // fract makes the progress run from 0 up to 1 and start again, once every 1 / 0.6, about 1.67,
    // of clock.
    batch.rays(f.at(1.0f, 3), 12, fract(0.6f * f.clock), 1.0f);
    batch.orbit(f.at(1.3f), effects::Mark{effects::Mark::dot}, 6, 0.15f);
    effects::flush(batch, f.pen.canvas, f.colour);
    disc(f.pen, f.centre, (0.55f + 0.06f * f.pulse) * f.size, f.light);
}

void tess(const Figure& f) {
    effects::Batch batch;
    batch.ring(f.at(), full_arc(1.0f, 0.06f, 0.8f * f.clock, 16, 0.55f), 0.9f);
    batch.ring(f.at(), full_arc(0.75f, 0.04f, -1.4f * f.clock, 8, 0.4f), 0.7f);
    effects::flush(batch, f.pen.canvas, f.colour);
    const Pen& pen = f.pen;
    canvas::Path hands;
    hands.move_to(f.centre * pen.scale);
    // The long hand turns at 2 radians per unit of clock and the short one at 1/6, a ratio of 12
    // to 1 as on a clock face.
    hands.line_to((f.centre + Vec2{std::cos(2.0f * f.clock), std::sin(2.0f * f.clock)} * (0.6f * f.size)) * pen.scale);
    hands.move_to(f.centre * pen.scale);
    hands.line_to((f.centre + Vec2{std::cos(f.clock / 6.0f), std::sin(f.clock / 6.0f)} * (0.4f * f.size)) * pen.scale);
    pen.stroke(hands, f.light, 4.0f);
    disc(pen, f.centre, 0.18f * f.size, f.light);
}

void drift(const Figure& f) {
    constexpr int COMET_POINTS = 16;
    std::array<Vec2, COMET_POINTS> comet;
    for (int i = 0; i < COMET_POINTS; ++i) {
        const float fi = static_cast<float>(i);
        // Point i shows where the head was 0.05 i earlier on its ellipse, and is also shifted left
        // by 0.12 of the size per step. The last point, i = 15, is 0.75 behind and 1.8 sizes to
        // the left.
        const float theta = 0.9f * (f.clock - 0.05f * fi);
        const Vec2 point =
            f.centre + Vec2{0.5f * f.size * std::cos(theta) - 0.12f * f.size * fi, 0.25f * f.size * std::sin(theta)};
        comet[static_cast<std::size_t>(i)] = point * f.pen.scale;
    }
    effects::Batch batch;
    batch.trail(comet, 0.9f * f.size * f.pen.scale);
    batch.sparks_of(f.at(1.0f, 11), 14);
    effects::flush(batch, f.pen.canvas, f.colour);
    // The comet points are already in pixels for the trail, but disc expects units, so the head is
    // divided by the scale again. Without that it would be scaled twice.
    disc(f.pen, comet[0] / f.pen.scale, 0.45f * f.size, f.light);
}

// Takes its own copy because the next line changes the size. The blocks and the ring from f.at()
// then breathe together, between 0.9 and 1.0 of the given size.
void quadra(Figure f) {
    f.size *= 0.9f + 0.1f * f.pulse;
    const float a = 0.4f * f.clock;
    const float side = 0.56f * f.size;
    for (int k = 0; k < 4; ++k) {
        const float angle = a + static_cast<float>(k) * PI / 2.0f;
        // The block centres circle the figure a quarter turn apart. Half a side is subtracted
        // because rounded_path wants the top left corner; the squares themselves stay upright.
        const Vec2 corner =
            f.centre + Vec2{std::cos(angle), std::sin(angle)} * (0.55f * f.size) - Vec2{side / 2.0f, side / 2.0f};
        f.pen.fill(f.pen.rounded_path(corner, {side, side}, 4.0f), k % 2 == 0 ? f.light : f.colour);
    }
    effects::Batch batch;
    batch.ring(f.at(), full_arc(1.25f, 0.04f, -0.3f * f.clock, 4, 0.7f), 0.6f);
    effects::flush(batch, f.pen.canvas, f.colour);
}

void ferrum(const Figure& f) {
    const Pen& pen = f.pen;
    const Rgba rust = mix(f.colour, rgb(40, 20, 20), 0.4f);
    const auto gear = pen.polygon_path(f.centre, (0.9f + 0.08f * f.pulse) * f.size, 10, 1.6f * f.clock);
    // mix blends alpha too and pulls it towards the opaque brown, so the figure's alpha is applied
    // once more. Otherwise a figure at alpha 0 would still show its gear.
    pen.fill(gear, fade(rust, f.alpha));
    pen.stroke(gear, f.light, 3.0f);
    disc(pen, f.centre, 0.35f * f.size, f.light);
    effects::Batch batch;
    batch.sparks_of(f.at(1.0f, 19), 18);
    effects::flush(batch, pen.canvas, f.colour);
}

void mara(const Figure& f) {
    effects::Batch batch;
    // The last argument is a length in pixels, hence the scale; the spot from f.at() has been
    // scaled already.
    batch.swirl(f.at(), 3, 0.15f, 0.8f, -0.2f, 0.18f * f.size * f.pen.scale);
    batch.ripples(f.at(), full_arc(1.0f, 0.05f, 0.0f, 1, 1.0f), 3, 2.4f, false);
    effects::flush(batch, f.pen.canvas, f.colour);
    disc(f.pen, f.centre, (0.38f + 0.05f * f.pulse) * f.size, f.light);
}

void composer(const Figure& f) {
    effects::Batch batch;
    batch.ring(f.at(), full_arc(1.15f, 0.05f, 0.5f * f.clock, 7, 0.6f), 0.9f);
    batch.ring(f.at(), full_arc(0.85f, 0.04f, -0.8f * f.clock, 5, 0.5f), 0.8f);
    batch.orbit(f.at(1.5f), effects::Mark{.kind = effects::Mark::star, .count = 4, .inner = 0.4f}, 6, 0.08f);
    effects::flush(batch, f.pen.canvas, f.colour);
    f.pen.fill(f.pen.polygon_path(f.centre, (0.5f + 0.08f * f.pulse) * f.size, 6, 0.3f * f.clock), f.light);
    // Filled last, so the dark disc covers the middle of the light hexagon; it takes the figure's
    // alpha to fade along with the rest.
    disc(f.pen, f.centre, 0.18f * f.size, fade(rgb(20, 10, 30), f.alpha));
}

// --- arena ---

constexpr float ARENA_CORNER = 10.0f;
constexpr float DOT_SPACING = 48.0f;
constexpr float RAIL_INSET = 8.0f;
constexpr float TIE_SPACING = 30.0f;
constexpr float TIE_HALF_LENGTH = 12.0f;
// Each cell is drawn 10 units smaller than its share of the grid, leaving 10 units between
// neighbours and 5 along the arena's edge.
constexpr float CELL_GAP = 10.0f;
constexpr float CELL_CORNER = 6.0f;

// The grid grows outwards from a dot at the centre. The cast truncates: a half width of 200 gives
// nx = 4, so nine columns with the outermost at 192, inside the border.
void draw_dot_grid(const Pen& pen, Vec2 half, Rgba accent) {
    const int nx = static_cast<int>(half.x / DOT_SPACING);
    const int ny = static_cast<int>(half.y / DOT_SPACING);
    canvas::Path dots;
    for (int i = -nx; i <= nx; ++i)
        for (int j = -ny; j <= ny; ++j)
            dots.circle(Vec2{DOT_SPACING * static_cast<float>(i), DOT_SPACING * static_cast<float>(j)} * pen.scale,
                        1.1f * pen.scale);
    pen.fill(dots, fade(accent, 0.18f));
}

void draw_rails(const Pen& pen, Vec2 half, int count, Rgba accent, float beats, float pulse) {
    // Also keeps the division below from meeting a zero count.
    if (count <= 0) return;
    const float spacing = 2.0f * half.x / static_cast<float>(count);
    // Each rail runs down the middle of an equal lane: a half width of 150 with 3 rails gives
    // lanes of 100 and rails at -100, 0 and 100.
    auto rail_x = [&](int j) { return -half.x + spacing * (static_cast<float>(j) + 0.5f); };
    canvas::Path rails;
    for (int j = 0; j < count; ++j) {
        rails.move_to(Vec2{rail_x(j), -half.y + RAIL_INSET} * pen.scale);
        rails.line_to(Vec2{rail_x(j), half.y - RAIL_INSET} * pen.scale);
    }
    pen.stroke(rails, fade(accent, clamp01(0.22f + 0.2f * pulse)), 2.0f);

    // The ties scroll down one spacing per beat.
    const int ties = static_cast<int>(2.0f * half.y / TIE_SPACING);
    if (ties <= 0) return;
    // The offset stays within one spacing: 2.25 beats give 67.5, which leaves 7.5. When it wraps
    // to 0, tie k + 1 takes the place tie k had reached, so the scrolling looks unbroken.
    float offset = std::fmod(beats * TIE_SPACING, TIE_SPACING);
    // fmod keeps the sign of its first argument, so a negative beat count would otherwise push the
    // first tie above the arena.
    if (offset < 0.0f) offset += TIE_SPACING;
    canvas::Path path;
    for (int k = 0; k < ties; ++k) {
        // The offset is below one spacing and ties is rounded down, so even the last tie stays
        // above the bottom edge.
        const float y = TIE_SPACING * static_cast<float>(k) + offset - half.y;
        for (int j = 0; j < count; ++j) {
            path.move_to(Vec2{rail_x(j) - TIE_HALF_LENGTH, y} * pen.scale);
            path.line_to(Vec2{rail_x(j) + TIE_HALF_LENGTH, y} * pen.scale);
        }
    }
    pen.stroke(path, fade(accent, 0.09f), 2.0f);
}

void draw_cells(const Pen& pen, Vec2 half, const Grid& grid, Rgba accent, float pulse) {
    if (grid.rows <= 0 || grid.columns <= 0) return;
    const float height = 2.0f * half.y / static_cast<float>(grid.rows);
    const float width = 2.0f * half.x / static_cast<float>(grid.columns);
    const Vec2 size{width - CELL_GAP, height - CELL_GAP};
    // Filled one by one: every cell has its own alpha.
    for (int i = 0; i < grid.rows; ++i) {
        for (int j = 0; j < grid.columns; ++j) {
            const Vec2 centre{-half.x + width * (static_cast<float>(j) + 0.5f),
                              -half.y + height * (static_cast<float>(i) + 0.5f)};
            // Row plus column alternates the two base alphas like a chessboard; the pulse adds up
            // to 0.04 to both.
            const float base = (i + j) % 2 == 0 ? 0.08f : 0.04f;
            pen.fill(pen.rounded_path(centre - size / 2.0f, size, CELL_CORNER),
                     fade(accent, clamp01(0.04f * pulse + base)));
        }
    }
}

void draw_arena(const Pen& pen, const Battle& battle, Rgba accent, float beats, float pulse) {
    // arena.size holds half extents: the arena runs from -half to half around the origin, which is
    // why the floor is half * 2 large.
    const Vec2 half = battle.arena.size;
    const auto floor = pen.rounded_path(-half, half * 2.0f, ARENA_CORNER);
    pen.fill_paint(floor, canvas::Paint::linear(Vec2{0, -half.y} * pen.scale, Vec2{0, half.y} * pen.scale,
                                                mix(rgba(14, 14, 34, 235), accent, 0.06f), rgba(6, 6, 16, 240)));

    // The pattern follows the state the motion currently holds. Rails and cells read their layout
    // from it; the other rules share the dot grid.
    if (const auto* rails = std::get_if<RailsMotion>(&battle.motion.state)) {
        draw_rails(pen, half, rails->count, accent, beats, pulse);
    } else if (const auto* cells = std::get_if<CellsMotion>(&battle.motion.state)) {
        draw_cells(pen, half, cells->grid, accent, pulse);
    } else {
        draw_dot_grid(pen, half, accent);
    }

    // The wide faint stroke comes first so the thin bright one lies on top of it; the pulse widens
    // it from 7 to 11 units.
    pen.stroke(floor, fade(accent, 0.25f), 7.0f + 4.0f * pulse);
    pen.stroke(floor, fade(lighten(accent, 0.3f), 0.85f), 2.2f);

    // The border flashes once a beat in the colour of the rule to come.
    if (const auto next = battle.warning()) {
        // Beats left until the current phase ends. The sine peaks halfway between whole beats: 1.5
        // beats left gives alpha 0.9, and exactly 1 or 2 left gives 0.3.
        const float to_change = PHASE_BEATS * static_cast<float>(battle.phase + 1) - beats;
        const float alpha = std::min(1.0f, 0.3f + 0.6f * std::abs(std::sin(PI * to_change)));
        pen.stroke(floor, fade(rule_colour(*next), alpha), 4.0f);
    }
}

// --- bullets ---

// The five paths of one colour group; see draw_bullets.
struct GroupPaths {
    canvas::Path warning;  // still in telegraph
    canvas::Path hollow;   // round and grazed
    canvas::Path halo;     // round, solid
    canvas::Path body;
    canvas::Path core;
};

constexpr float BAR_CORNER = 5.0f;
constexpr float BAR_CORE_INSET = 4.0f;
constexpr float BAR_CORE_CORNER = 3.0f;

// Sorts one bullet into the paths of its group and draws nothing itself. Inactive bullets go only
// to warning; grazed round ones go to hollow, without halo or core.
void add_bullet(const Pen& pen, GroupPaths& paths, const Bullet& b, bool square, float spin) {
    const Vec2 centre{b.x, b.y};
    if (b.shape == Shape::Box) {
        // For a box, radius is the half width. Boxes look the same whether grazed or not and get
        // no halo.
        const Vec2 half{b.radius, b.box_half_height};
        if (!b.active()) {
            pen.add_rounded(paths.warning, centre - half, half * 2.0f, BAR_CORNER);
            return;
        }
        pen.add_rounded(paths.body, centre - half, half * 2.0f, BAR_CORNER);
        const Vec2 inset{BAR_CORE_INSET, BAR_CORE_INSET};
        const Vec2 core = half * 2.0f - inset * 2.0f;
        // A bar of 8 units or less in either direction has no room left inside the inset, so it
        // gets a body but no core.
        if (core.x > 0.0f && core.y > 0.0f) pen.add_rounded(paths.core, centre - half + inset, core, BAR_CORE_CORNER);
        return;
    }
    if (!b.active()) {
        paths.warning.circle(centre * pen.scale, b.radius * pen.scale);
        return;
    }
    canvas::Path& shape = b.grazed ? paths.hollow : paths.body;
    if (square) {
        // Vertices at 1.25 radii give the square an area of about 3.13 radius squared, nearly that
        // of the circle it stands in for.
        pen.add_polygon(shape, centre, 1.25f * b.radius, 4, spin);
    } else {
        shape.circle(centre * pen.scale, b.radius * pen.scale);
    }
    if (b.grazed) return;
    paths.halo.circle(centre * pen.scale, 1.9f * b.radius * pen.scale);
    paths.core.circle(centre * pen.scale, 0.45f * b.radius * pen.scale);
}

// Like shapes are gathered into one path per role and group, so the canvas
// calls grow with the groups, not with the bullets.
void draw_bullets(const Pen& pen, const BulletList& bullets, Rgba accent, float clock) {
    constexpr std::array<BulletGroup, 4> ORDER = {BulletGroup::Plain, BulletGroup::Aimed, BulletGroup::Accent,
                                                  BulletGroup::Strike};
    // Looked up by the group's numeric value, so the entries must follow the enumerators' values.
    // ORDER is separate and decides only which group covers which.
    const std::array<Rgba, 4> colours = {rgb(255, 120, 170), rgb(255, 170, 90), rgb(255, 90, 120),
                                         lighten(accent, 0.2f)};
    const float throb = 0.5f + 0.5f * std::sin(16.0f * clock);
    const float warning_fill = clamp01(0.08f + 0.12f * throb);
    const float warning_edge = clamp01(0.5f + 0.4f * throb);
    const float spin = 3.0f * clock;

    std::array<GroupPaths, 4> groups;
    for (const Bullet& b : bullets) {
        const auto group = static_cast<std::size_t>(b.group);
        // A group value outside the four is skipped, as it would index past the end of the array.
        if (group >= groups.size()) continue;
        add_bullet(pen, groups[group], b, b.group == BulletGroup::Accent, spin);
    }
    for (BulletGroup group : ORDER) {
        const auto index = static_cast<std::size_t>(group);
        const GroupPaths& paths = groups[index];
        const Rgba c = colours[index];
        // Within a group the warnings lie lowest, then grazed bullets, halos, bodies and cores.
        // The empty checks spare canvas calls for roles that have no bullets.
        if (!paths.warning.empty()) {
            pen.fill(paths.warning, fade(c, warning_fill));
            pen.stroke(paths.warning, fade(c, warning_edge), 2.0f);
        }
        if (!paths.hollow.empty()) {
            pen.fill(paths.hollow, fade(c, 0.22f));
            pen.stroke(paths.hollow, fade(c, 0.85f), 1.6f);
        }
        // Only the halo is additive; the blend is restored before the bodies are filled, so those
        // keep their own colour.
        if (!paths.halo.empty()) pen.additive([&] { pen.fill(paths.halo, fade(c, 0.18f)); });
        if (!paths.body.empty()) pen.fill(paths.body, c);
        if (!paths.core.empty()) pen.fill(paths.core, rgba(255, 248, 252, 240));
    }
}

// --- the soul ---

constexpr float SOUL_RADIUS = 11.0f;
// Equals 1.6 times SOUL_RADIUS but is written out, so a change of the radius does not carry over
// to the trail.
constexpr float TRAIL_WIDTH = 17.6f;
constexpr float BLINKS_PER_SECOND = 14.0f;
constexpr Rgba HITBOX = rgb(255, 90, 130);

// The heading of the continuous rules that have one.
std::optional<float> heading_of(const Motion& motion) {
    // The rules that match none of these three give no value, and draw_soul then leaves out the
    // arrow with the rudder line and sparks that depend on it.
    if (const auto* m = std::get_if<CoastMotion>(&motion.state)) return m->heading;
    if (const auto* m = std::get_if<GripMotion>(&motion.state)) return m->heading;
    if (const auto* m = std::get_if<RudderMotion>(&motion.state)) return m->heading;
    return std::nullopt;
}

void draw_soul_rings(const Pen& pen, const Battle& battle, float clock, float alpha) {
    const Vec2 p = battle.soul;
    const float goal = static_cast<float>(warden_info(battle.warden).graze_goal);
    // A goal of zero counts as reached and avoids the division. With 5 grazes of 20 this is 0.25,
    // a quarter turn; the sweep below is capped at one turn and kept just above zero.
    const float filled = goal > 0.0f ? static_cast<float>(battle.grazes) / goal : 1.0f;
    effects::Batch ring;
    // Uses the battle's own graze radius, so the ring marks the real grazing distance and follows
    // it when it changes.
    const effects::Spot at = spot(pen, p, battle.graze_radius(), clock);
    // Fills clockwise from the top (angle 0 of an arc) as grazes near the goal.
    ring.ring(at, {1.0f, 0.025f, 0.0f, TAU * std::max(std::min(filled, 1.0f), 0.001f), 1, 1.0f, effects::Taper::none},
              0.9f);
    ring.ring(at, full_arc(1.0f, 0.015f, 0.3f * clock, 24, 0.4f), 0.25f);
    effects::flush(ring, pen.canvas, fade(GLOW_GOLD, alpha));

    if (battle.shielded() || battle.can_pulse()) {
        effects::Batch charge;
        charge.orbit(spot(pen, p, 20.0f, clock), effects::Mark{effects::Mark::lozenge}, 3, 0.8f);
        charge.halo(spot(pen, p, 30.0f, clock), 0.6f);
        // Flushed without the blink alpha, so the charge marks stay at full strength while the
        // soul and its graze ring flicker.
        effects::flush(charge, pen.canvas, GLOW_GOLD);
    }
}

void draw_soul(const Pen& pen, const Battle& battle, float clock) {
    const Vec2 p = battle.soul;
    float alpha = 1.0f;
    if (battle.invulnerable > 0.0f) {
        // The remaining time is cut into slices of 1/14, and even slices are dim: 0.5 left gives 7
        // and full alpha, 0.45 gives 6 and alpha 0.35.
        const auto n = static_cast<long>(battle.invulnerable * BLINKS_PER_SECOND);
        if (n % 2 == 0) alpha = 0.35f;
    }

    const auto trail = battle.trail_positions();
    if (trail.size() >= 3) {
        // Scaled in a separate vector because the battle is const here and its positions must stay
        // in units.
        std::vector<Vec2> points(trail.begin(), trail.end());
        for (Vec2& point : points)
            point *= pen.scale;
        effects::Batch batch;
        batch.trail(points, TRAIL_WIDTH * pen.scale);
        effects::flush(batch, pen.canvas, fade(rgb(170, 220, 255), std::min(1.0f, 0.35f * alpha)));
    }
    draw_soul_rings(pen, battle, clock, alpha);

    pen.glow(p, 33.0f, fade(rgb(150, 210, 255), std::min(1.0f, 0.45f * alpha)));
    const auto body = pen.soul_path(p, SOUL_RADIUS);
    pen.fill(body, fade(rgb(240, 248, 255), alpha));
    pen.stroke(body, fade(rgb(140, 200, 255), alpha), 1.5f);

    if (const auto heading = heading_of(battle.motion)) {
        const Vec2 d{std::cos(*heading), std::sin(*heading)};
        // d turned by a quarter turn, used to spread the arrow's base to both sides. For heading 0
        // the tip is 25 units to the right and the base corners are at 15, 6 above and 6 below.
        const Vec2 n{-d.y, d.x};
        canvas::Path arrow;
        arrow.move_to((p + d * 25.0f) * pen.scale);
        arrow.line_to((p + d * 15.0f + n * 6.0f) * pen.scale);
        arrow.line_to((p + d * 15.0f - n * 6.0f) * pen.scale);
        arrow.close();
        pen.fill(arrow, fade(rgb(170, 225, 255), alpha));

        if (const auto* rudder = std::get_if<RudderMotion>(&battle.motion.state)) {
            const Vec2 q = p - d * 13.0f;
            // Adding PI points the line backwards from the stern point q; each unit of rudder
            // swings it by 0.8 radians, about 46 degrees.
            const float g = *heading + PI + 0.8f * rudder->rudder;
            canvas::Path line;
            line.move_to(q * pen.scale);
            line.line_to((q + Vec2{std::cos(g), std::sin(g)} * 16.0f) * pen.scale);
            pen.stroke(line, fade(rgb(235, 240, 255), alpha), 3.5f);
        }
        if (std::holds_alternative<GripMotion>(battle.motion.state)) {
            effects::Batch sparks;
            sparks.sparks_of(spot(pen, p - d * 11.0f, 26.0f, clock, 5), 8);
            effects::flush(sparks, pen.canvas, rgb(255, 115, 77));
        }
    }

    // Last, so nothing hides it; it never blinks.
    pen.fill(pen.circle_path(p, SOUL_HIT_RADIUS), HITBOX);
}

}  // namespace

// Is 1 on the beat and falls with the cube of the time left to the next: 3.5 beats give 0.125. The
// early drop makes each beat read as a hit rather than a slow wave.
float beat_pulse(float beats) {
    float phase = std::fmod(beats, 1.0f);
    // Brings a negative count into the same range: -0.25 beats become phase 0.75.
    if (phase < 0.0f) phase += 1.0f;
    const float rest = 1.0f - phase;
    return rest * rest * rest;
}

void backdrop(const Pen& pen, float clock, Rgba accent, float level, const Glow& glow) {
    // The sky has to come first, since it fills the whole visible area and would cover the stars,
    // lines and swirl.
    pen.sky(mix(rgba(10, 8, 26, 255), accent, 0.12f), rgb(2, 2, 8), glow);
    draw_stars(pen, clock);
    draw_drifting_lines(pen, clock, accent, level);
    effects::Batch swirl;
    swirl.swirl(spot(pen, {0.0f, 0.0f}, 1.2f * std::max(pen.half_width, pen.half_height), clock), 5, 0.2f, 0.35f,
                0.012f, 2.0f * pen.scale);
    effects::flush(swirl, pen.canvas, fade(accent, clamp01(0.08f + 0.06f * level)));
}

void draw_warden_figure(const Pen& pen, int warden, Vec2 centre, float size, float clock, float pulse, float alpha) {
    alpha = clamp01(alpha);
    // The alpha is folded into the colour here, and lighten keeps it, so both figure colours fade
    // together without each drawing having to do it.
    const Rgba colour = fade(warden_colour(warden), alpha);
    const Figure figure{pen, centre, size, clock, pulse, alpha, colour, lighten(colour, 0.55f)};
    pen.glow(centre, (2.2f + 0.4f * pulse) * size, fade(colour, 0.35f));
    // Clamped to the same range as in warden_colour, so an index out of range still gets a figure
    // and a colour that belong together.
    switch (std::clamp(warden, 0, COMPOSER)) {
        case LUMEN:
            return lumen(figure);
        case TESS:
            return tess(figure);
        case DRIFT:
            return drift(figure);
        case QUADRA:
            return quadra(figure);
        case FERRUM:
            return ferrum(figure);
        case MARA:
            return mara(figure);
        default:
            return composer(figure);
    }
}

Vec2 warden_figure_centre(const Motion& motion, Vec2 half) {
    if (std::holds_alternative<FreeMotion>(motion.state) || std::holds_alternative<CoastMotion>(motion.state))
        return {0.0f, -0.55f * half.y};
    // The remaining continuous rules put the figure a little higher. For a half height of 150 that
    // is -93, against -82.5 for the two above.
    if (motion.continuous()) return {0.0f, -0.62f * half.y};
    // Under the other rules the figure stands outside the arena, 80 units left of its edge and 60
    // below its top: half extents of 200 by 150 give (-280, -90).
    return {-half.x - 80.0f, 60.0f - half.y};
}

void draw_fight(const Pen& pen, const Battle& battle, float clock) {
    const float beats = battle.beats();
    const float pulse = beat_pulse(beats);
    const Rgba accent = rule_colour(battle.rule());
    const Vec2 half = battle.arena.size;

    // The arena's light, in the sky's own pass: a full-screen glow of its own
    // would cost a software renderer a whole layer.
    const Glow light{{0.0f, 0.0f}, 1.25f * std::max(half.x, half.y), fade(accent, clamp01(0.06f + 0.04f * pulse))};
    // The level moves between 0.5 and 1 with the pulse, so the drifting lines and the swirl
    // brighten on the beat.
    backdrop(pen, clock, accent, 0.5f + 0.5f * pulse, light);
    draw_arena(pen, battle, accent, beats, pulse);

    const float size = battle.warden == COMPOSER ? 42.0f : 34.0f;
    // A beaten warden stays on screen but dimmed; the soul, by contrast, is left out altogether
    // once the fight is lost.
    const float alpha = battle.outcome == Outcome::Won ? 0.35f : 1.0f;
    draw_warden_figure(pen, battle.warden, warden_figure_centre(battle.motion, half), size, clock, pulse, alpha);

    draw_bullets(pen, battle.bullets, accent, clock);
    if (battle.outcome != Outcome::Lost) draw_soul(pen, battle, clock);
}

}  // namespace velorinth
