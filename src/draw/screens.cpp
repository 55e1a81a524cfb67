// The menu and story screens.
#include "draw/screens.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "draw/hud.hpp"
#include "draw/logo.hpp"
#include "draw/palette.hpp"
#include "draw/scene.hpp"
#include "effects/batch.hpp"
#include "fight/battle.hpp"

namespace velorinth {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0f * PI;
constexpr float UP = -PI / 2.0f;

constexpr Vec2 MAP_CENTRE{0.0f, -55.0f};
constexpr float MAP_RADIUS = 135.0f;
constexpr std::size_t ORDINARY_ROOMS = 6;

// --- title ---

void draw_title_wardens(const Pen& pen, const RoomRanks& ranks, float clock) {
    const Vec2 o{0.0f, -150.0f};
    for (int k = 0; k < COMPOSER; ++k) {
        const float a = 0.12f * clock + static_cast<float>(k) * PI / 3.0f;
        const float alpha = ranks[static_cast<std::size_t>(k)] ? 0.95f : 0.35f;
        draw_warden_figure(pen, k, {210.0f * std::cos(a), o.y + 60.0f * std::sin(a)}, 14.0f, clock, 0.0f, alpha);
    }
    effects::Batch batch;
    const effects::Spot spot{o * pen.scale, 150.0f * pen.scale, clock, 0};
    batch.ring(spot, {1.0f, 0.012f, 0.05f * clock, TAU, 48, 0.5f, effects::Taper::none}, 0.4f);
    batch.ring(spot, {0.7f, 0.02f, -0.1f * clock, TAU, 12, 0.3f, effects::Taper::none}, 0.3f);
    effects::flush(batch, pen.canvas, MENU_VIOLET);
    pen.glow(o, 120.0f, fade(WHITE, 0.25f));
    pen.fill(pen.soul_path(o, 26.0f + 1.5f * std::sin(2.0f * clock)), rgb(245, 250, 255));
}

// --- stage select ---

// "LUMEN" .. "MARA", and the shorter "COMPOSER" that fits its badge.
std::string_view short_name(int warden) {
    return warden == COMPOSER ? "COMPOSER" : warden_info(warden).name;
}

// The rules of a warden's phases in order, consecutive repeats removed.
std::string rule_list(int warden) {
    std::string list;
    std::optional<Rule> last;
    for (int phase = 0; phase < warden_info(warden).phases; ++phase) {
        const Rule rule = phase_rule(warden, phase);
        if (last == rule) continue;
        if (last) list += "  >  ";
        list += rule_text(rule).name;
        last = rule;
    }
    return list;
}

void draw_map_frame(const Pen& pen, const RoomRanks& ranks, bool composer_shown, float clock) {
    canvas::Path ring;
    for (std::size_t room = 0; room < ORDINARY_ROOMS; ++room) {
        const Vec2 at = room_position(room) * pen.scale;
        if (room == 0) {
            ring.move_to(at);
        } else {
            ring.line_to(at);
        }
    }
    ring.close();
    pen.stroke(ring, fade(HINT, 0.45f), 2.0f);
    if (!composer_shown) return;
    const Rgba composer = warden_colour(COMPOSER);
    canvas::Path spokes;
    for (std::size_t room = 0; room < ORDINARY_ROOMS; ++room) {
        spokes.move_to(MAP_CENTRE * pen.scale);
        spokes.line_to(room_position(room) * pen.scale);
    }
    pen.stroke(spokes, fade(composer, 0.4f), 2.0f);
    // Brighter once The Composer is beaten too.
    const float glow = ranks[COMPOSER] ? 0.28f : 0.12f;
    pen.glow(MAP_CENTRE, 150.0f + 12.0f * std::sin(1.6f * clock), fade(composer, glow));
}

void draw_room(const Pen& pen, int warden, bool selected, std::optional<std::uint8_t> rank, float clock) {
    const Vec2 centre = room_position(static_cast<std::size_t>(warden));
    const Rgba colour = warden_colour(warden);
    const float badge = (warden == COMPOSER ? 62.0f : 54.0f) + (selected ? 5.0f : 0.0f);
    if (selected) pen.glow(centre, 2.2f * badge, fade(colour, 0.35f));
    const auto hexagon = pen.polygon_path(centre, badge, 6, UP);
    pen.fill(hexagon, selected ? rgba(26, 24, 60, 245) : rgba(14, 14, 34, 228));
    if (selected) {
        pen.stroke(hexagon, colour, 3.0f);
    } else {
        pen.stroke(hexagon, fade(colour, 0.55f), 2.0f);
    }
    draw_warden_figure(pen, warden, centre - Vec2{0.0f, 10.0f}, 22.0f, clock, 0.0f, selected ? 1.0f : 0.7f);
    pen.text(centre + Vec2{0.0f, 18.0f}, 12.0f, ALIGN_CENTRE, short_name(warden), selected ? INK : MUTED);
    if (rank) pen.text(centre + Vec2{0.0f, 34.0f}, 14.0f, ALIGN_CENTRE, rank_letter(*rank), GOLD);
}

void draw_room_details(const Pen& pen, int warden) {
    const Warden& info = warden_info(warden);
    const Rgba colour = warden_colour(warden);
    pen.panel({-340.0f, 150.0f}, {680.0f, 150.0f}, colour);
    pen.text({0.0f, 160.0f}, 26.0f, ALIGN_CENTRE, info.name, lighten(colour, 0.2f));
    pen.text({0.0f, 192.0f}, 15.0f, ALIGN_CENTRE, info.title, MUTED);
    const Rule first = phase_rule(warden, 0);
    pen.text({0.0f, 214.0f}, 16.0f, ALIGN_CENTRE, fmt::format("RULE: {}", rule_list(warden)), rule_colour(first));
    pen.text({0.0f, 240.0f}, 14.0f, ALIGN_CENTRE, rule_text(first).tagline, INK);
    if (info.gift) {
        pen.text({0.0f, 268.0f}, 13.0f, ALIGN_CENTRE, fmt::format("GIFT: {}", gift_text(*info.gift).label), GLOW_GOLD);
    }
}

}  // namespace

Vec2 room_position(std::size_t room) {
    if (room >= ORDINARY_ROOMS) return MAP_CENTRE;
    const float angle = static_cast<float>(room) * PI / 3.0f + UP;
    return {MAP_RADIUS * std::cos(angle), MAP_CENTRE.y + MAP_RADIUS * std::sin(angle)};
}

bool composer_room_shown(const RoomRanks& ranks) {
    return std::all_of(ranks.begin(), ranks.begin() + ORDINARY_ROOMS,
                       [](const auto& rank) { return rank.has_value(); });
}

void draw_title(const Pen& pen, const TitleView& view, float clock) {
    backdrop(pen, clock, MENU_VIOLET, 0.6f);
    draw_title_wardens(pen, view.ranks, clock);
    logo::draw(pen, "VELORINTH", {0.0f, -66.0f}, 11.0f, clock, MENU_VIOLET);
    pen.text({0.0f, 34.0f}, 16.0f, ALIGN_CENTRE, "EVERY WARDEN REWRITES HOW YOU MOVE. YOU NEVER CHANGE.", MUTED);
    draw_list(pen, view.items, view.selection, {0.0f, 70.0f}, 36.0f, GOLD, clock);
    draw_footer(pen, "MOVE  ARROWS / WASD / STICK      CONFIRM  ENTER / SPACE / A      BACK  ESC / B");
}

void draw_chapters(const Pen& pen, std::size_t cursor, const RoomRanks& ranks, float clock) {
    const int selected = static_cast<int>(std::min<std::size_t>(cursor, COMPOSER));
    backdrop(pen, clock, warden_colour(selected), 0.5f);
    pen.spaced({0.0f, -318.0f}, 34.0f, 8.0f, "STAGE SELECT", INK);
    const bool composer_shown = composer_room_shown(ranks);
    draw_map_frame(pen, ranks, composer_shown, clock);
    const int rooms = composer_shown ? WARDEN_COUNT : COMPOSER;
    for (int warden = 0; warden < rooms; ++warden)
        draw_room(pen, warden, warden == selected, ranks[static_cast<std::size_t>(warden)], clock);
    draw_room_details(pen, selected);
    draw_footer(pen, "MOVE  CHOOSE ANY ROOM      CONFIRM  FIGHT      BACK  TITLE");
}

}  // namespace velorinth
