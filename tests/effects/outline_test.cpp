// Outline geometry: miters, tapers, arc sampling and mote shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "effects/outline.hpp"

namespace velorinth::effects {
namespace {

// Small figures with known answers go through the three outline builders, and points are picked
// out by their place in the result. stroke returns the left side in order followed by the right
// side reversed, so with n centre points, i and 2n - 1 - i face each other. Arc::outlines gives
// one such outline per dash, Mark::outline a single ring of corners. y grows downwards, so the top
// of a circle has a negative y.
constexpr float PI = std::numbers::pi_v<float>;

TEST(Stroke, FewerThanTwoPointsGiveNothing) {
    std::vector<Vec2> none;
    std::vector<Vec2> one{{1, 2}};
    EXPECT_TRUE(stroke(none, false, 1.0f, Taper::none).empty());
    EXPECT_TRUE(stroke(one, false, 1.0f, Taper::none).empty());
}

// Two equal points have no direction to take a normal from. The outline has to collapse onto the
// point; a division by the zero length would give NaN, which fails these comparisons.
TEST(Stroke, CoincidentPointsGiveAZeroWidthOutline) {
    std::vector<Vec2> points{{3, 4}, {3, 4}};
    auto outline = stroke(points, false, 2.0f, Taper::none);
    ASSERT_EQ(outline.size(), 4u);
    for (Vec2 p : outline) {
        EXPECT_FLOAT_EQ(p.x, 3.0f);
        EXPECT_FLOAT_EQ(p.y, 4.0f);
    }
}

TEST(Stroke, StraightLineIsOffsetByHalfWidth) {
    std::vector<Vec2> points{{0, 0}, {10, 0}};
    // The third argument is half the width: 2 puts the sides at y = 2 and y = -2, four apart.
    auto outline = stroke(points, false, 2.0f, Taper::none);
    ASSERT_EQ(outline.size(), 4u);
    // Left side in order, then the right side reversed.
    EXPECT_FLOAT_EQ(outline[0].y, 2.0f);
    EXPECT_FLOAT_EQ(outline[1].y, 2.0f);
    EXPECT_FLOAT_EQ(outline[1].x, 10.0f);
    EXPECT_FLOAT_EQ(outline[2].y, -2.0f);
    EXPECT_FLOAT_EQ(outline[2].x, 10.0f);
    EXPECT_FLOAT_EQ(outline[3].y, -2.0f);
}

TEST(Stroke, RightAngleCornerIsOffsetBySqrtTwoHalfWidths) {
    std::vector<Vec2> points{{0, 0}, {10, 0}, {10, 10}};
    auto outline = stroke(points, false, 1.0f, Taper::none);
    ASSERT_EQ(outline.size(), 6u);
    Vec2 offset = outline[1] - points[1];
    EXPECT_NEAR(length(offset), std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(std::fabs(offset.x), std::fabs(offset.y), 1e-5f);  // along the bisector
}

// The line turns back on itself almost completely, and an uncapped miter would reach about 400
// half widths. The cap is 2 * 1.5 = 3.
TEST(Stroke, NearReversalIsCappedAtTwoHalfWidths) {
    std::vector<Vec2> points{{0, 0}, {10, 0}, {0, 0.05f}};
    auto outline = stroke(points, false, 1.5f, Taper::none);
    Vec2 offset = outline[1] - points[1];
    EXPECT_NEAR(length(offset), 3.0f, 1e-4f);
}

TEST(Stroke, TapersEndInPoints) {
    std::vector<Vec2> points;
    // An odd number of points puts one, index 4, exactly on the bell's peak, where the full half
    // width of 1 is expected.
    for (int i = 0; i < 9; ++i)
        points.push_back({static_cast<float>(i), 0.0f});
    auto bell = stroke(points, false, 1.0f, Taper::bell);
    const std::size_t n = points.size();
    EXPECT_NEAR(length(bell[0] - bell[2 * n - 1]), 0.0f, 1e-6f);
    EXPECT_NEAR(length(bell[n - 1] - bell[n]), 0.0f, 1e-6f);
    EXPECT_NEAR(bell[n / 2].y, 1.0f, 1e-6f);
    // A fade keeps its full width at the first point and narrows to nothing at the last, where n -
    // 1 and n are the two sides of the same end.
    auto fade = stroke(points, false, 1.0f, Taper::fade);
    EXPECT_NEAR(fade[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(length(fade[n - 1] - fade[n]), 0.0f, 1e-6f);
}

TEST(ArcOutlines, NothingForDegenerateArcs) {
    struct Case {
        const char* what;
        Arc arc;
    };
    const Case cases[] = {
        {"zero sweep", {.sweep = 0.0f}}, {"zero radius", {.radius = 0.0f}},    {"zero width", {.width = 0.0f}},
        {"zero fill", {.fill = 0.0f}},   {"negative width", {.width = -1.0f}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Arc::outlines(c.arc).empty()) << c.what;
}

TEST(ArcOutlines, FullRingIsOneClosedLoopOf72Points) {
    Arc ring{.radius = 1.0f, .width = 0.2f, .sweep = 2 * PI};
    auto outlines = Arc::outlines(ring);
    ASSERT_EQ(outlines.size(), 1u);
    // Closed: 72 points plus the repeated first one on each side.
    ASSERT_EQ(outlines[0].size(), 2u * 73u);
    EXPECT_NEAR(length(outlines[0][0] - outlines[0][72]), 0.0f, 1e-5f);  // no seam
    EXPECT_NEAR(outlines[0][0].y, -0.9f, 2e-4f);                         // starts at the top; the left side runs inside
}

// Each dash owns half a turn and fills half of that, a quarter turn. At 72 segments per turn that
// is 18 segments, so 19 points a side.
TEST(ArcOutlines, TwoHalfFilledDashesGiveTwoQuarterTurnsOf18Segments) {
    Arc arc{.radius = 1.0f, .width = 0.2f, .sweep = 2 * PI, .dashes = 2, .fill = 0.5f};
    auto outlines = Arc::outlines(arc);
    ASSERT_EQ(outlines.size(), 2u);
    for (const auto& outline : outlines)
        EXPECT_EQ(outline.size(), 2u * 19u);
    // The second dash starts at the bottom.
    EXPECT_NEAR(outlines[1][0].y, 0.9f, 2e-4f);
}

TEST(MarkOutline, PointCountsPerKind) {
    struct Case {
        Mark mark;
        std::size_t points;
    };
    // Counts that are too small are raised: a polygon has at least 3 corners, a star at least 2
    // tips with an inner corner after each, hence 4. An unknown kind such as 9 is drawn like a
    // dot.
    const Case cases[] = {
        {{.kind = Mark::dot}, 16},
        {{.kind = 9}, 16},
        {{.kind = Mark::polygon, .count = 0}, 3},
        {{.kind = Mark::polygon, .count = 2}, 3},
        {{.kind = Mark::polygon, .count = 5}, 5},
        {{.kind = Mark::star, .count = 0}, 4},
        {{.kind = Mark::star, .count = 1}, 4},
        {{.kind = Mark::star, .count = 5}, 10},
        {{.kind = Mark::lozenge}, 4},
        {{.kind = Mark::rounded_square, .roundness = 0.5f}, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mark::outline(c.mark, {}, 1.0f, 0.0f).size(), c.points) << int(c.mark.kind);
    }
}

// At angle 0 the first corner is straight up, so a size of 2 around (10, 20) puts it at y = 18. A
// quarter turn moves it to the right, which is clockwise on screen. Star corners alternate between
// tip and inner radius, so index 1 is an inner one.
TEST(MarkOutline, PointsUpThenTurnsScalesAndMoves) {
    Mark triangle{.kind = Mark::polygon, .count = 3};
    auto up = Mark::outline(triangle, {10, 20}, 2.0f, 0.0f);
    EXPECT_NEAR(up[0].x, 10.0f, 1e-5f);
    EXPECT_NEAR(up[0].y, 18.0f, 1e-5f);
    auto right = Mark::outline(triangle, {0, 0}, 1.0f, PI / 2);
    EXPECT_NEAR(right[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(right[0].y, 0.0f, 1e-5f);
    Mark star{.kind = Mark::star, .count = 4, .inner = 0.4f};
    auto points = Mark::outline(star, {}, 1.0f, 0.0f);
    EXPECT_NEAR(length(points[1]), 0.4f, 1e-5f);
}

}  // namespace
}  // namespace velorinth::effects
