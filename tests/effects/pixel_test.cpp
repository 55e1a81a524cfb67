// One picture per effect kind through the real canvas, so a broken flush shows:
// each effect lights what it should and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "effects/batch.hpp"
#include "gpu.hpp"

namespace velorinth::effects {
namespace {

using canvas::testing::pixel;
using canvas::testing::render;

// Each effect is added to a batch, flushed in GOLD onto a 200 by 200 canvas and judged by its
// pixels. draw does the rendering, brightness reduces a pixel to one number, and coverage counts
// the lit ones near the centre and overall. Positions in the checks follow from CENTRE, so moving
// it or changing its radius of 60 means changing them too.
constexpr float PI = std::numbers::pi_v<float>;
const Rgba GOLD = rgb(255, 220, 130);
const Spot CENTRE{{100, 100}, 60.0f, 0.8f, 11};

// Sums three channels into one value of 0..765, the scale that the thresholds below use.
int brightness(const canvas::headless::Image& image, std::uint32_t x, std::uint32_t y) {
    const auto p = pixel(image, x, y);
    return p[0] + p[1] + p[2];
}

// Lit pixels in the frame and in a box around the centre.
struct Coverage {
    int total = 0;
    int inside = 0;
};

Coverage coverage(const canvas::headless::Image& image, int box) {
    Coverage c;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // A faint remainder below 24 of 765 counts as dark, so soft edges do not widen an
            // effect's measured box.
            if (brightness(image, x, y) < 24) continue;
            ++c.total;
            // The coordinates become signed before 100 is subtracted; unsigned ones would wrap
            // left of and above the centre. The box is a square reaching box pixels each way.
            if (std::abs(static_cast<int>(x) - 100) <= box && std::abs(static_cast<int>(y) - 100) <= box) ++c.inside;
        }
    }
    return c;
}

canvas::headless::Image draw(const std::function<void(Batch&)>& add) {
    return render(200, 200, [&](canvas::Canvas& canvas) {
        Batch batch;
        add(batch);
        flush(batch, canvas, GOLD);
    });
}

TEST(EffectPixels, EveryKindLightsItsOwnPlace) {
    struct Case {
        const char* kind;
        // Some cases capture the local ring and dashed by reference, which a plain function
        // pointer could not hold; both have to outlive the cases.
        std::function<void(Batch&)> add;
        int box;        // everything lit lies within this distance of the centre
        int at_least;   // lit pixels
    };
    const Arc ring{.radius = 1.0f, .width = 0.1f, .sweep = 2 * PI};
    const Arc dashed{.radius = 1.0f, .width = 0.12f, .sweep = 2 * PI, .dashes = 6, .fill = 0.5f, .taper = Taper::bell};
    // The boxes follow from the sizes: a ring of radius 60 and width 6 reaches 63, so 64 is
    // allowed. Orbits get 72 for the motes' own size, and the trail runs 40 either side of the
    // centre, so 42.
    const Case cases[] = {
        {"ring", [&](Batch& b) { b.ring(CENTRE, ring, 1.0f); }, 64, 300},
        {"dashed tapered ring", [&](Batch& b) { b.ring(CENTRE, dashed, 1.0f); }, 64, 100},
        {"ripples", [&](Batch& b) { b.ripples(CENTRE, ring, 3, 1.5f, false); }, 64, 150},
        {"shockwave", [&](Batch& b) { b.shockwave(CENTRE, ring, 0.2f, 0.55f); }, 64, 150},
        {"orbit of stars", [&](Batch& b) { b.orbit(CENTRE, {.kind = Mark::star, .count = 5, .inner = 0.5f}, 8, 0.3f); }, 72, 20},
        {"orbit of dots", [&](Batch& b) { b.orbit(CENTRE, {}, 8, 0.3f); }, 72, 20},
        {"rays", [&](Batch& b) { b.rays(CENTRE, 7, 0.3f, 1.0f); }, 64, 30},
        {"sparks", [&](Batch& b) { b.sparks_of(CENTRE, 24); }, 100, 30},
        {"burst", [&](Batch& b) { b.burst(CENTRE, 20, 0.1f); }, 100, 200},
        {"swirl", [&](Batch& b) { b.swirl(CENTRE, 3, 0.2f, 0.6f, 0.2f, 6.0f); }, 64, 100},
        {"halo", [&](Batch& b) { b.halo(CENTRE, 1.0f); }, 62, 400},
        {"trail", [&](Batch& b) { b.trail(std::vector<Vec2>{{60, 100}, {90, 100}, {120, 100}, {140, 100}}, 12.0f); }, 42, 100},
    };
    for (const Case& c : cases) {
        const auto image = draw(c.add);
        const Coverage lit = coverage(image, c.box);
        // Both checks are needed: a flush that draws nothing would pass the second one with 0 ==
        // 0.
        EXPECT_GE(lit.total, c.at_least) << c.kind;
        EXPECT_EQ(lit.inside, lit.total) << c.kind;
    }
}

TEST(EffectPixels, RingIsLitOnItsRadiusAndDarkInside) {
    const auto image = draw([](Batch& b) { b.ring(CENTRE, {.radius = 1.0f, .width = 0.1f, .sweep = 2 * PI}, 1.0f); });
    // The ring's band covers 57 to 63 pixels from the centre. The first two samples sit at 60,
    // right and top; the others are at the centre and halfway out.
    EXPECT_GT(brightness(image, 160, 100), 200);
    EXPECT_GT(brightness(image, 100, 40), 200);
    EXPECT_LT(brightness(image, 100, 100), 10);
    EXPECT_LT(brightness(image, 130, 100), 10);
}

TEST(EffectPixels, OverlappingHalosAddUp) {
    const auto one = draw([](Batch& b) { b.halo(CENTRE, 1.0f); });
    const auto two = draw([](Batch& b) {
        b.halo(CENTRE, 1.0f);
        b.halo(CENTRE, 1.0f);
    });
    EXPECT_GT(brightness(two, 100, 100), brightness(one, 100, 100) + 60);
}

TEST(EffectPixels, FlushRestoresTheCanvasState) {
    // A half-transparent square drawn after the flush must blend normally, not add.
    const auto image = render(200, 200, [](canvas::Canvas& canvas) {
        // The square ends at (50, 50), about 71 pixels from the centre, so the halo of radius 60
        // does not touch it and only the blending mode can change the sample.
        canvas::Path square;
        square.rect({0, 0}, {50, 50});
        canvas.fill(square, canvas::Paint::solid({1.0f, 1.0f, 1.0f, 1.0f}));
        Batch batch;
        batch.halo(CENTRE, 1.0f);
        flush(batch, canvas, GOLD);
        // An empty batch is flushed as well, because that path has to leave the canvas state as it
        // was too.
        Batch empty;
        flush(empty, canvas, GOLD);
        canvas.fill(square, canvas::Paint::solid({0.0f, 0.0f, 0.0f, 0.5f}));
    });
    const auto p = pixel(image, 10, 10);
    EXPECT_NEAR(p[0], 128, 3);  // white darkened by half, not white plus black
}

}  // namespace
}  // namespace velorinth::effects
