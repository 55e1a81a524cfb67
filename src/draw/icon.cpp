// The icon's layers, from the outside in: the logo's dark rim, a band of the logo's face colours,
// the night sky of the menus with the title's violet light, and the soul with its red hitbox.
#include "draw/icon.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw/palette.hpp"

namespace velorinth {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float UP = -PI / 2.0f;  // the soul's hexagon stands on a side with a vertex up

// Radii in units of the +-480 square; the badge almost fills its height.
constexpr float BADGE = 470.0f;
constexpr float RIM = 26.0f;    // the dark rim, as the logo's letters have
constexpr float BAND = 70.0f;   // the face band inside the rim
constexpr float SOUL = 150.0f;  // the soul hexagon
constexpr float HITBOX = 0.3f;  // the hitbox dot, of the soul's radius

// What the logo does to its colour: the rim is the colour darkened to 22 %, and the face runs from
// nearly white at the top to the colour at two thirds below.
Rgba rim_of(Rgba colour) {
    return {colour.r * 0.22f, colour.g * 0.22f, colour.b * 0.22f, 1.0f};
}

}  // namespace

void draw_icon(const Pen& pen, std::uint32_t pixels) {
    // A band thinner than a pixel or two reads as a blur at the small sizes; keep each at least that.
    const float pixel = 2.0f * pen.half_width / static_cast<float>(std::max<std::uint32_t>(pixels, 1));
    const float rim = std::max(RIM, 0.75f * pixel);
    const float band = std::max(BAND, 1.5f * pixel);
    const float soul = std::max(SOUL, 3.5f * pixel);
    const float inner = BADGE - rim - band;
    const Vec2 centre{0.0f, 0.0f};

    pen.fill(pen.soul_path(centre, BADGE), rim_of(MENU_VIOLET));
    const Rgba face_top = INK;
    const Rgba face_bottom = mix(INK, MENU_VIOLET, 0.65f);
    pen.fill_paint(
        pen.soul_path(centre, BADGE - rim),
        canvas::Paint::linear(Vec2{0.0f, -BADGE} * pen.scale, Vec2{0.0f, BADGE} * pen.scale, face_top, face_bottom));

    // The night of the menus' backdrop with the violet light the title screen gathers around its soul.
    const Rgba sky_top = mix(rgba(10, 8, 26, 255), MENU_VIOLET, 0.12f);
    const Rgba sky_bottom = rgb(2, 2, 8);
    const canvas::Paint night =
        canvas::Paint::linear(Vec2{0.0f, -inner} * pen.scale, Vec2{0.0f, inner} * pen.scale, sky_top, sky_bottom)
            .lit(centre * pen.scale, 0.95f * inner * pen.scale, fade(MENU_VIOLET, 0.55f));
    pen.fill_paint(pen.soul_path(centre, inner), night);

    // The title's dashed ring around the soul, where there are pixels enough to show it.
    if (pixels >= 48) {
        canvas::Path ring;
        constexpr int DASHES = 12;
        const float ring_radius = 0.78f * inner;
        for (int i = 0; i < DASHES; ++i) {
            const float start = UP + 2.0f * PI * static_cast<float>(i) / DASHES;
            const float sweep = 0.5f * 2.0f * PI / DASHES;
            constexpr int STEPS = 6;
            for (int k = 0; k <= STEPS; ++k) {
                const float angle = start + sweep * static_cast<float>(k) / STEPS;
                const Vec2 point = Vec2{ring_radius * std::cos(angle), ring_radius * std::sin(angle)} * pen.scale;
                if (k == 0) {
                    ring.move_to(point);
                } else {
                    ring.line_to(point);
                }
            }
        }
        pen.stroke(ring, fade(lighten(MENU_VIOLET, 0.2f), 0.7f), std::max(12.0f, pixel));
    }

    // The soul: a white glow, the hexagon with its pale blue edge, and the red dot that can be hit.
    // Under 32 pixels the glow would only blur the soul into the sky.
    if (pixels >= 32) pen.glow(centre, 1.9f * soul, rgba(255, 255, 255, 90));
    const canvas::Path body = pen.soul_path(centre, soul);
    pen.fill(body, rgb(245, 250, 255));
    pen.stroke(body, rgb(140, 200, 255), std::max(0.12f * SOUL, 0.75f * pixel));
    pen.fill(pen.circle_path(centre, std::max(HITBOX * SOUL, 0.9f * pixel)), rgb(255, 90, 130));
}

}  // namespace velorinth
