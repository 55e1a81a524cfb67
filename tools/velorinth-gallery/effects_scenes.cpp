// Gallery scenes of the effects batch: one picture per effect kind and one of a
// busy transient-effects frame, so a person can judge them by eye.
#include "effects_scenes.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "draw/fx.hpp"
#include "effects/batch.hpp"

namespace velorinth::gallery {

namespace {

// Draws five pictures, each a plain function that takes a pen, paints the backdrop and title, and
// lays its effects over them. Shapes are gathered in a batch and then flushed to the canvas in one
// colour, so a scene uses a separate batch for each colour. Batches work in pixels while the pen's
// text takes virtual units, so positions and lengths are scaled on their way into a batch and left
// alone for labels. The scenes use fixed times and seeds, and the list at the end pairs each
// function with its name.
constexpr float PI = std::numbers::pi_v<float>;
const Rgba INK = rgb(236, 234, 255);
const Rgba GOLD = rgb(255, 220, 130);
const Rgba CYAN = rgb(90, 200, 255);
const Rgba ROSE = rgb(255, 92, 128);
const Rgba LIME = rgb(140, 255, 120);
const Rgba VIOLET = rgb(170, 130, 255);

void backdrop(Pen& pen, const char* title) {
    pen.sky(rgb(14, 12, 34), rgb(2, 2, 8));
    pen.text({0, -340}, 26, ALIGN_CENTRE, title, INK);
}

// A spot in pixels for a place and size in virtual units.
effects::Spot spot(const Pen& pen, Vec2 centre, float radius, float time, std::uint32_t seed) {
    return {centre * pen.scale, radius * pen.scale, time, seed};
}

// Puts the text 120 units from the effect's centre along y: for a ring of radius 90 that leaves 30
// units between its edge and the label's position.
void label(Pen& pen, Vec2 centre, const char* text) {
    pen.text(centre + Vec2{0, 120}, 16, ALIGN_CENTRE, text, INK);
}

void rings(Pen& pen) {
    backdrop(pen, "RINGS, DASHES AND TAPERS");
    effects::Batch gold;
    effects::Batch cyan;
    gold.ring(spot(pen, {-300, -120}, 90, 0, 1), {.radius = 1, .width = 0.06f, .sweep = 2 * PI}, 1.0f);
    // Same spot as the ring before it but at 0.3 of the strength, so one batch shows that strength
    // belongs to the shape, while the colour belongs to the flush.
    gold.ring(spot(pen, {-300, -120}, 90, 0, 1), {.radius = 0.7f, .width = 0.05f, .sweep = 2 * PI}, 0.3f);
    cyan.ring(spot(pen, {0, -120}, 90, 0, 2),
              {.radius = 1, .width = 0.1f, .sweep = 2 * PI, .dashes = 8, .fill = 0.6f, .taper = effects::Taper::bell},
              1.0f);
    cyan.ring(spot(pen, {300, -120}, 90, 0, 3),
              {.radius = 1, .width = 0.14f, .start = 0.3f, .sweep = 1.6f * PI, .taper = effects::Taper::fade}, 0.9f);
    effects::flush(gold, pen.canvas, GOLD);
    effects::flush(cyan, pen.canvas, CYAN);
    label(pen, {-300, -120}, "solid, two strengths");
    label(pen, {0, -120}, "8 dashes, bell taper");
    label(pen, {300, -120}, "open arc, fade taper");
    effects::Batch ripples;
    for (int k = 0; k < 3; ++k) {
        // The three differ in place and time, 0, 0.15 and 0.3, and the last one also passes true
        // for the reversed form.
        ripples.ripples(spot(pen, {-300 + 300.0f * k, 180}, 90, 0.15f * k, 4),
                        {.radius = 1, .width = 0.05f, .sweep = 2 * PI}, 4, 1.6f, k == 2);
    }
    effects::flush(ripples, pen.canvas, VIOLET);
    label(pen, {-300, 180}, "ripples");
    label(pen, {0, 180}, "ripples, later");
    label(pen, {300, 180}, "ripples, reversed");
}

void orbits(Pen& pen) {
    backdrop(pen, "ORBITS OF EVERY MARK");
    // `marks` and `names` run in parallel and the loop below counts to 5, so a new mark needs an
    // entry in both and a higher count.
    const effects::Mark marks[] = {{.kind = effects::Mark::dot},
                                   {.kind = effects::Mark::polygon, .count = 3},
                                   {.kind = effects::Mark::star, .count = 5, .inner = 0.45f},
                                   {.kind = effects::Mark::lozenge},
                                   {.kind = effects::Mark::rounded_square, .roundness = 0.5f}};
    const char* names[] = {"dots", "triangles", "stars", "lozenges", "rounded squares"};
    for (int k = 0; k < 5; ++k) {
        // Centres run from -360 to 360 in steps of 180; with a radius of 70, neighbouring orbits
        // stay 40 units apart.
        const Vec2 centre{-360.0f + 180.0f * k, 0};
        effects::Batch batch;
        batch.orbit(spot(pen, centre, 70, 1.3f, 10 + k), marks[k], 7, 0.15f);
        batch.ring(spot(pen, centre, 70, 0, 0), {.radius = 1, .width = 0.02f, .sweep = 2 * PI}, 0.2f);
        effects::flush(batch, pen.canvas, k % 2 ? CYAN : GOLD);
        pen.text(centre + Vec2{0, 100}, 16, ALIGN_CENTRE, names[k], INK);
    }
}

void rays_sparks_swirls(Pen& pen) {
    backdrop(pen, "RAYS, SPARKS, SWIRL, TRAIL, SHOCKWAVE");
    effects::Batch rays;
    rays.rays(spot(pen, {-300, -120}, 110, 0, 21), 9, 0.35f, 1.0f);
    effects::flush(rays, pen.canvas, GOLD);
    effects::Batch sparks;
    sparks.sparks_of(spot(pen, {0, -120}, 100, 2.1f, 22), 40);
    effects::flush(sparks, pen.canvas, ROSE);
    effects::Batch swirl;
    // The last argument is a length of its own that `spot` doesn't scale, so it is multiplied by
    // the pen's scale here; the trail's width below is treated the same way.
    swirl.swirl(spot(pen, {300, -120}, 100, 0.7f, 23), 4, 0.15f, 0.8f, 0.2f, 7.0f * pen.scale);
    effects::flush(swirl, pen.canvas, VIOLET);
    effects::Batch trail;
    std::vector<Vec2> points;
    for (int i = 0; i < 14; ++i) {
        // Dividing by 13, one less than the number of points, makes t run from exactly 0 to 1. The
        // trail goes from x -400 to -180, with y moving from 200 to about 140 in the middle and
        // back.
        const float t = static_cast<float>(i) / 13.0f;
        points.push_back(Vec2{-400.0f + 220.0f * t, 200.0f - 60.0f * std::sin(t * PI)} * pen.scale);
    }
    trail.trail(points, 14.0f * pen.scale);
    effects::flush(trail, pen.canvas, CYAN);
    effects::Batch shock;
    for (int k = 0; k < 3; ++k) {
        // The ages come out as 0.1, 0.27 and 0.44, all below the 0.55 passed last.
        shock.shockwave(spot(pen, {0.0f + 160.0f * k, 200}, 70, 0, 30 + k),
                        {.radius = 1, .width = 0.08f, .sweep = 2 * PI}, 0.1f + 0.17f * k, 0.55f);
    }
    effects::flush(shock, pen.canvas, LIME);
    label(pen, {-300, -120}, "rays");
    label(pen, {0, -120}, "sparks");
    label(pen, {300, -120}, "swirl");
    pen.text({-290, 300}, 16, ALIGN_CENTRE, "trail", INK);
    pen.text({160, 300}, 16, ALIGN_CENTRE, "shockwave at three ages", INK);
}

void bursts(Pen& pen) {
    backdrop(pen, "BURSTS AT THREE AGES");
    const float ages[] = {0.05f, 0.3f, 0.8f};
    for (int k = 0; k < 3; ++k) {
        const Vec2 centre{-300.0f + 300.0f * k, 0};
        effects::Batch batch;
        // All three bursts share seed 40 and the same count, so the pictures differ by age, place
        // and colour alone.
        batch.burst(spot(pen, centre, 90, 0, 40), 34, ages[k]);
        effects::flush(batch, pen.canvas, k == 1 ? ROSE : GOLD);
        pen.text(centre + Vec2{0, 150}, 16, ALIGN_CENTRE, fmt_age(ages[k]).c_str(), INK);
    }
}

void busy_fx(Pen& pen) {
    backdrop(pen, "A BUSY FRAME OF TRANSIENT EFFECTS");
    Fx fx;
    // Builds up effects of many ages: each burst is followed by a step of 0.02 s, so by the end of
    // the loop the first has aged 0.8 s and the last 0.02 s. The places spiral outwards, from 78
    // to about 281 units across x.
    for (int i = 0; i < 40; ++i) {
        const float a = static_cast<float>(i) * 0.37f;
        fx.burst({std::cos(a) * 260.0f * (0.3f + 0.02f * i), std::sin(a) * 200.0f * (0.3f + 0.02f * i)}, GOLD, 14, 5);
        fx.update(0.02f);
    }
    fx.burst({-150, 60}, ROSE, 60, 34);
    fx.wave({-150, 60}, 120, ROSE);
    // The uneven steps spread the waves in age: when drawn, the rose one is 0.25 s old, the gold
    // one 0.13 s and the violet one 0.05 s.
    fx.update(0.12f);
    fx.wave({180, -40}, 110, GOLD);
    fx.burst({180, -40}, GOLD, 50, 24);
    fx.update(0.08f);
    fx.wave({0, 0}, 520, VIOLET);
    fx.update(0.05f);
    fx.draw(pen);
    // Raised after the last update, so no time passes before it is drawn, and drawn last so that
    // it lies over the effects.
    fx.raise_flash(0.3f, VIOLET);
    fx.draw_flash(pen);
}

}  // namespace

// Two decimals keep the youngest burst readable: 0.05 gives "age 0.05 s". Text too long for the
// buffer would be cut, not written past its end.
std::string fmt_age(float age) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "age %.2f s", static_cast<double>(age));
    return buffer;
}

// The two-digit prefixes make the names sort in the same order as this list; they start at 09, so
// a new scene should carry on from 13.
std::vector<EffectScene> effect_scenes() {
    return {{"09-effects-rings", rings},
            {"10-effects-orbits", orbits},
            {"11-effects-rays-sparks-swirl", rays_sparks_swirls},
            {"12-effects-bursts", bursts},
            {"13-effects-busy-fx", busy_fx}};
}

}  // namespace velorinth::gallery
