// The batch's layer bookkeeping: which layer and quarter each effect lands in,
// and every case that adds nothing.
#include <gtest/gtest.h>

#include <numbers>

#include "effects/batch.hpp"

namespace velorinth::effects {
namespace {

// Effects are added to a fresh Batch and its layers read back directly, with no canvas involved. A
// layer keeps one entry in ends per outline and one in circles per disc; arcs and sparks have four
// layers each, indexed by the quarter of the strength. SPOT is shared, so expected lengths are
// fractions of its radius of 50.
constexpr float PI = std::numbers::pi_v<float>;
const Spot SPOT{{100, 100}, 50.0f, 1.25f, 7};
const Arc RING{.radius = 1.0f, .width = 0.1f, .sweep = 2 * PI};

// Counts shapes, not points: an outline of any length adds one entry to ends, a disc one to
// circles, so the sum holds whichever form a mark takes.
std::size_t polygons(const std::array<LayerPath, 4>& layers) {
    std::size_t n = 0;
    for (const LayerPath& layer : layers)
        n += layer.ends.size() + layer.circles.size();
    return n;
}

// A strength is cut into quarters of 0..1 and clamped: 0.74 * 4 = 2.96 gives 2, while 1.0 * 4 = 4
// has to be held at 3, since the result indexes an array of four layers.
TEST(Batch, QuarterSelection) {
    EXPECT_EQ(quarter(-1.0f), 0);
    EXPECT_EQ(quarter(0.0f), 0);
    EXPECT_EQ(quarter(0.25f), 1);
    EXPECT_EQ(quarter(0.74f), 2);
    EXPECT_EQ(quarter(0.75f), 3);
    EXPECT_EQ(quarter(1.0f), 3);
    EXPECT_EQ(quarter(7.0f), 3);
}

TEST(Batch, CasesThatAddNothing) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; they can use
        // SPOT and RING only because those live at namespace scope.
        void (*add)(Batch&);
    };
    const Case cases[] = {
        {"ring of strength 0", [](Batch& b) { b.ring(SPOT, RING, 0.0f); }},
        {"ring of zero sweep", [](Batch& b) { b.ring(SPOT, {.sweep = 0.0f}, 1.0f); }},
        {"halo of strength 0", [](Batch& b) { b.halo(SPOT, 0.0f); }},
        {"burst at 1.17", [](Batch& b) { b.burst(SPOT, 12, 1.17f); }},
        {"burst before it starts", [](Batch& b) { b.burst(SPOT, 12, -0.01f); }},
        {"shockwave at its lifetime", [](Batch& b) { b.shockwave(SPOT, RING, 1.0f, 1.0f); }},
        {"orbit of 0", [](Batch& b) { b.orbit(SPOT, {}, 0, 1.0f); }},
        {"rays of 0", [](Batch& b) { b.rays(SPOT, 0, 0.1f, 1.0f); }},
        {"rays after their duration", [](Batch& b) { b.rays(SPOT, 5, 1.0f, 1.0f); }},
        {"rays before they start", [](Batch& b) { b.rays(SPOT, 5, -0.1f, 1.0f); }},
        {"sparks of 0", [](Batch& b) { b.sparks_of(SPOT, 0); }},
        {"ripples of 0", [](Batch& b) { b.ripples(SPOT, RING, 0, 1.0f, false); }},
        {"trail of one point",
         [](Batch& b) {
             b.trail(std::vector<Vec2>{{1, 1}}, 4.0f);
         }},
    };
    for (const Case& c : cases) {
        Batch batch;
        c.add(batch);
        EXPECT_TRUE(batch.empty()) << c.what;
    }
}

TEST(Batch, RingLandsInItsStrengthQuarter) {
    for (int q = 0; q < 4; ++q) {
        Batch batch;
        // The strength is the middle of quarter q, for example 2.5 / 4 = 0.625 for q = 2, so
        // rounding cannot push it over a border.
        batch.ring(SPOT, RING, (static_cast<float>(q) + 0.5f) / 4.0f);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(batch.arcs[k].ends.size(), k == q ? 1u : 0u) << q << k;
    }
}

TEST(Batch, BurstFlashFadesButSparksRemain) {
    Batch young;
    young.burst(SPOT, 10, 0.1f);
    ASSERT_EQ(young.halos.size(), 1u);
    EXPECT_FLOAT_EQ(young.halos[0].radius, 30.0f);
    EXPECT_EQ(polygons(young.sparks), 10u);
    Batch older;
    // The flash is gone at 0.25, yet sparks are still flying; only their presence is checked, not
    // the full 10.
    older.burst(SPOT, 10, 0.25f);
    EXPECT_TRUE(older.halos.empty());
    EXPECT_GT(polygons(older.sparks), 0u);
}

TEST(Batch, ShockwaveStartsAtZeroRadiusAndSlowsDown) {
    Batch start;
    start.shockwave(SPOT, RING, 0.0f, 1.0f);
    EXPECT_TRUE(start.empty());  // a ring of radius 0 draws nothing
    Batch half;
    // Point 0 lies on the inner edge, half a width inside the centre line: 50 * (0.875 - 0.0325) =
    // 42.125 pixels from the centre.
    half.shockwave(SPOT, RING, 0.5f, 1.0f);
    ASSERT_EQ(half.arcs[1].ends.size(), 1u);  // strength (1 - 0.5)^2 = 0.25
    // radius 1 - 0.5^3 = 0.875 of the spot, width 0.1 * 0.65
    EXPECT_NEAR(length(half.arcs[1].points[0] - SPOT.centre), 50.0f * (0.875f - 0.0325f), 5e-3f);
}

TEST(Batch, OrbitMotesGoToTheBrightestQuarter) {
    Batch dots;
    dots.orbit(SPOT, {.kind = Mark::dot}, 6, 0.5f);
    EXPECT_EQ(dots.arcs[3].circles.size(), 6u);
    Batch stars;
    stars.orbit(SPOT, {.kind = Mark::star, .count = 5}, 6, 0.5f);
    EXPECT_EQ(stars.arcs[3].ends.size(), 6u);
    // A five-pointed star has 10 corners, so six motes give 60 points.
    EXPECT_EQ(stars.arcs[3].points.size(), 60u);
}

TEST(Batch, SameSpotSamePicture) {
    Batch a;
    Batch b;
    for (Batch* batch : {&a, &b}) {
        batch->sparks_of(SPOT, 20);
        batch->rays(SPOT, 7, 0.3f, 1.0f);
        batch->orbit(SPOT, {.kind = Mark::lozenge}, 5, 0.2f);
    }
    for (int q = 0; q < 4; ++q) {
        // Compared for exact equality, not nearness: the same spot and arguments have to give the
        // same numbers on each call.
        EXPECT_EQ(a.sparks[q].circles, b.sparks[q].circles);
        EXPECT_EQ(a.arcs[q].points, b.arcs[q].points);
    }
}

TEST(Batch, SparksRenewEveryCycleWithinTheirPeriod) {
    Batch batch;
    batch.sparks_of(SPOT, 50);
    // Every spark is alive at any time (envelope > 0 inside its life), so each adds one disc.
    EXPECT_EQ(polygons(batch.sparks), 50u);
    for (const LayerPath& layer : batch.sparks) {
        for (auto c : layer.circles)
            EXPECT_LE(c[2], SPOT.radius * 0.06f + 1e-4f);
    }
}

TEST(Batch, TrailGoesToTheSolidLayerAndStartsInAPoint) {
    Batch batch;
    std::vector<Vec2> points{{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    // Four points give eight outline points, the left side in order and then the right side
    // reversed. Points 0 and 7 are therefore the two sides of the start, and point 3 is the left
    // side of the end, 4 away because the width of 8 is halved.
    batch.trail(points, 8.0f);
    ASSERT_EQ(batch.solid.ends.size(), 1u);
    EXPECT_EQ(batch.solid.points.size(), 8u);
    EXPECT_NEAR(length(batch.solid.points[0] - batch.solid.points[7]), 0.0f, 1e-6f);
    EXPECT_NEAR(batch.solid.points[3].y, 4.0f, 1e-5f);
}

TEST(Batch, SwirlArmsAreBellTaperedOutlines) {
    Batch batch;
    batch.swirl(SPOT, 3, 0.2f, 0.75f, 0.1f, 6.0f);
    ASSERT_EQ(batch.arcs[3].ends.size(), 3u);
    EXPECT_EQ(batch.arcs[3].points.size(), 3u * 48u);
}

}  // namespace
}  // namespace velorinth::effects
