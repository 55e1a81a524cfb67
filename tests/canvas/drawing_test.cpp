// Pixel tests of the canvas on the headless context: coverage, winding,
// strokes, paints, blending, state and text placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "assets/assets.hpp"
#include "gpu.hpp"

namespace velorinth::canvas {
namespace {

using testing::pixel;
using testing::render;

constexpr Rgba WHITE{1, 1, 1, 1};

// Sum of alpha over the image, in whole pixels.
double covered_area(const headless::Image& image) {
    double total = 0;
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        total += image.pixels[i] / 255.0;
    return total;
}

TEST(Fill, CircleCoversItsAreaWithSoftEdges) {
    auto image = render(200, 200, [](Canvas& c) {
        Path path;
        path.circle({100, 100}, 40);
        c.fill(path, Paint::solid(WHITE));
    });
    EXPECT_NEAR(covered_area(image), std::numbers::pi * 40 * 40, 0.01 * std::numbers::pi * 40 * 40);
    EXPECT_EQ(pixel(image, 100, 100)[3], 255);
    EXPECT_EQ(pixel(image, 100, 100)[0], 255);
    EXPECT_EQ(pixel(image, 100, 145)[3], 0);
    EXPECT_EQ(pixel(image, 10, 10)[3], 0);
    // Anti-aliasing: along the rim some pixels are partly covered.
    int partial = 0;
    for (int i = 0; i < 360; i += 5) {
        double a = i * std::numbers::pi / 180;
        auto p = pixel(image, static_cast<std::uint32_t>(100 + 40 * std::cos(a)),
                       static_cast<std::uint32_t>(100 + 40 * std::sin(a)));
        if (p[3] > 0 && p[3] < 255) ++partial;
    }
    EXPECT_GT(partial, 20);
}

TEST(Fill, NonzeroWindingOfSubPaths) {
    struct Case {
        const char* name;
        bool inner_reversed;
        int expected_alpha_in_middle;
    };
    for (const Case& test :
         {Case{"same direction fills the overlap", false, 255}, Case{"reversed inner square cuts a hole", true, 0}}) {
        auto image = render(100, 100, [&](Canvas& c) {
            Path path;
            path.rect({10, 10}, {80, 80});
            if (test.inner_reversed) {
                path.move_to({30, 30});
                path.line_to({30, 70});
                path.line_to({70, 70});
                path.line_to({70, 30});
                path.close();
            } else {
                path.rect({30, 30}, {40, 40});
            }
            c.fill(path, Paint::solid(WHITE));
        });
        SCOPED_TRACE(test.name);
        EXPECT_EQ(pixel(image, 50, 50)[3], test.expected_alpha_in_middle);
        EXPECT_EQ(pixel(image, 20, 20)[3], 255);
        EXPECT_EQ(pixel(image, 5, 5)[3], 0);
    }
}

// Squares of one path that share an edge fill as one shape: no line of the
// ground shows through along the edge they share; the outer edges stay soft.
void expect_no_seam(float alpha) {
    auto image = render(100, 40, [&](Canvas& c) {
        Path path;
        path.rect({10.75f, 10}, {19.75f, 20});
        path.rect({30.5f, 10}, {20, 20});  // the edge at x = 30.5 runs through the middle of a pixel column
        path.rect({50.5f, 10}, {20, 20});
        c.fill(path, Paint::solid({1, 1, 1, alpha}));
    });
    const int full = static_cast<int>(std::lround(alpha * 255));
    for (std::uint32_t x = 12; x < 70; ++x)
        EXPECT_NEAR(pixel(image, x, 20)[3], full, 1) << "x = " << x;
    EXPECT_NEAR(pixel(image, 10, 20)[3], full / 4, 4);  // a quarter of the pixel lies inside
    EXPECT_EQ(pixel(image, 9, 20)[3], 0);
}

TEST(Fill, OpaqueSquaresSharingAnEdgeLeaveNoSeam) {
    expect_no_seam(1.0f);
}

// Translucent, the squares go through the winding count.
TEST(Fill, TranslucentSquaresSharingAnEdgeLeaveNoSeam) {
    expect_no_seam(0.5f);
}

// A translucent path blends once wherever its shapes lie: shapes standing
// apart are drawn directly, shapes that touch go through the winding count.
TEST(Fill, TranslucentShapesInOnePathBlendOnce) {
    struct Case {
        const char* name;
        std::vector<Vec2> centres;  // circles of radius 10
        std::uint32_t draw_calls;
    };
    const Case cases[] = {
        {"apart: one direct draw", {{20, 20}, {50, 20}, {80, 20}}, 1},
        {"overlapping: winding count, fringe and cover", {{40, 50}, {52, 50}}, 3},
        {"both kinds in one path", {{40, 50}, {52, 50}, {20, 20}, {80, 80}}, 4},
        {"boxes touching at a corner", {{20, 20}, {40, 40}}, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        constexpr float RADIUS = 10;
        auto image = render(100, 100, [&](Canvas& c) {
            Path path;
            for (Vec2 centre : test.centres)
                path.circle(centre, RADIUS);
            c.fill(path, Paint::solid({1, 1, 1, 0.5f}));
        });
        EXPECT_EQ(testing::gpu().canvas.last_flush().draw_calls, test.draw_calls);
        // Every pixel: half covered well inside any circle, untouched well
        // outside all of them, never more than half anywhere.
        int wrong = 0;
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; ++x) {
                float nearest = INFINITY;
                for (Vec2 centre : test.centres) {
                    nearest = std::min(
                        nearest, length(Vec2{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f} - centre));
                }
                int alpha = pixel(image, x, y)[3];
                bool inside = nearest <= RADIUS - 1 && std::abs(alpha - 128) > 1;
                bool outside = nearest >= RADIUS + 1 && alpha != 0;
                if (inside || outside || alpha > 129) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Where arcs meet, two corners computed apart round differently; the sliver
// of an edge between them must not upset the shape (a stadium, whose arcs meet
// at the middle of each end, once came out transparent).
TEST(Fill, StadiumIsSolid) {
    const float scale = 4.0f / 3.0f;
    auto image = render(300, 40, [&](Canvas& c) {
        Path path;
        path.rounded_rect(Vec2{10, 10} * scale, Vec2{160, 8} * scale, 4 * scale);
        c.fill(path, Paint::solid(WHITE));
    });
    EXPECT_EQ(pixel(image, 100, 19)[3], 255);
    EXPECT_EQ(pixel(image, 16, 19)[3], 255);
    EXPECT_EQ(pixel(image, 100, 5)[3], 0);
}

// A band drawn as one outline (out along one side, back along the other) is
// how rings and spiral arms reach the canvas: filled on the band, not inside.
TEST(Fill, RingAsOneOutline) {
    auto image = render(200, 200, [](Canvas& c) {
        constexpr int STEPS = 72;
        auto on_circle = [](int i, float radius) {
            float angle = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / STEPS;
            return Vec2{100 + radius * std::cos(angle), 100 + radius * std::sin(angle)};
        };
        Path path;
        path.move_to(on_circle(0, 80));
        for (int i = 1; i <= STEPS; ++i)
            path.line_to(on_circle(i, 80));
        for (int i = STEPS; i >= 0; --i)
            path.line_to(on_circle(i, 70));
        path.close();
        c.fill(path, Paint::solid({1, 1, 1, 0.5f}));
    });
    EXPECT_NEAR(pixel(image, 175, 100)[3], 128, 1);  // on the band
    EXPECT_NEAR(pixel(image, 100, 25)[3], 128, 1);
    EXPECT_EQ(pixel(image, 100, 100)[3], 0);  // inside the ring
    EXPECT_EQ(pixel(image, 150, 100)[3], 0);
    EXPECT_EQ(pixel(image, 195, 100)[3], 0);  // outside
}

// Small dots keep the weight of their area: a circle is covered by its exact
// distance, not by a polygon of a few corners.
TEST(Fill, DotsWeighTheirArea) {
    for (float radius : {1.0f, 2.0f, 4.0f, 8.0f}) {
        SCOPED_TRACE(radius);
        auto image = render(40, 40, [&](Canvas& c) {
            Path path;
            path.circle({20.3f, 19.6f}, radius);
            c.fill(path, Paint::solid(WHITE));
        });
        double area = std::numbers::pi * radius * radius;
        EXPECT_NEAR(covered_area(image), area, 0.1 * area);
    }
}

TEST(Fill, ConcaveStar) {
    auto image = render(200, 200, [](Canvas& c) {
        Path path;
        for (int i = 0; i < 10; ++i) {
            double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            float radius = i % 2 == 0 ? 90.0f : 35.0f;
            Vec2 p{100 + radius * static_cast<float>(std::cos(angle)),
                   100 + radius * static_cast<float>(std::sin(angle))};
            if (i == 0) {
                path.move_to(p);
            } else {
                path.line_to(p);
            }
        }
        path.close();
        c.fill(path, Paint::solid(WHITE));
    });
    EXPECT_EQ(pixel(image, 100, 100)[3], 255);  // centre
    EXPECT_EQ(pixel(image, 100, 20)[3], 255);   // near the top tip
    // Between the top tip and the next one, outside the inner radius: a notch.
    double notch = -std::numbers::pi / 2 + std::numbers::pi / 5;
    EXPECT_EQ(pixel(image, static_cast<std::uint32_t>(100 + 60 * std::cos(notch)),
                    static_cast<std::uint32_t>(100 + 60 * std::sin(notch)))[3],
              0);
}

TEST(Fill, PentagramCentreIsFilledOnce) {
    // Every vertex turns the same way, yet the outline crosses itself: the
    // centre has winding number 2 and must be painted exactly once.
    auto image = render(200, 200, [](Canvas& c) {
        Path path;
        for (int i = 0; i < 5; ++i) {
            double angle = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
            Vec2 p{100 + 90 * static_cast<float>(std::cos(angle)), 100 + 90 * static_cast<float>(std::sin(angle))};
            if (i == 0) {
                path.move_to(p);
            } else {
                path.line_to(p);
            }
        }
        path.close();
        c.fill(path, Paint::solid({1, 1, 1, 0.5f}));
    });
    EXPECT_NEAR(pixel(image, 100, 100)[3], 128, 1);
    EXPECT_NEAR(pixel(image, 100, 30)[3], 128, 1);  // in the top point
}

TEST(Stroke, CapsAndJoins) {
    struct Case {
        const char* name;
        LineCap cap;
        LineJoin join;
        float miter_limit;
        int beyond_end;    // alpha 14 px past the end along the line, on its axis
        int end_corner;    // alpha at the square cap's corner
        int outer_corner;  // alpha at the miter tip of the right-angle turn
    };
    // Polyline (20,50) -> (100,50) -> (100,130), width 20.
    for (const Case& test : {
             Case{"butt and miter", LineCap::Butt, LineJoin::Miter, 10, 0, 0, 255},
             Case{"round", LineCap::Round, LineJoin::Round, 10, 0, 0, 0},
             Case{"square and bevel", LineCap::Square, LineJoin::Bevel, 10, 0, 255, 0},
             Case{"miter over its limit becomes a bevel", LineCap::Butt, LineJoin::Miter, 1.2f, 0, 0, 0},
         }) {
        auto image = render(160, 160, [&](Canvas& c) {
            Path path;
            path.move_to({20, 50});
            path.line_to({100, 50});
            path.line_to({100, 130});
            c.stroke(path, Paint::solid(WHITE), {20, test.cap, test.join, test.miter_limit});
        });
        SCOPED_TRACE(test.name);
        EXPECT_EQ(pixel(image, 60, 50)[3], 255);
        EXPECT_EQ(pixel(image, 60, 35)[3], 0);
        EXPECT_EQ(pixel(image, 6, 50)[3], test.beyond_end);
        EXPECT_EQ(pixel(image, 11, 41)[3], test.end_corner);
        EXPECT_EQ(pixel(image, 108, 42)[3], test.outer_corner);
        // Round caps reach half the width past the end on the axis, and no further at the corner.
        if (test.cap == LineCap::Round) {
            EXPECT_EQ(pixel(image, 13, 50)[3], 255);
        }
    }
}

// A line that never comes near itself needs no stencil: one draw, and every
// pixel blended once, also where the strip turns.
TEST(Stroke, SimpleLinesAreDrawnDirectly) {
    struct Case {
        const char* name;
        std::vector<std::vector<Vec2>> lines;
        bool closed;
        std::uint32_t draw_calls;
        // Through the stencil, fringes still add up where two run together.
        bool fringes_apart = true;
    };
    std::vector<Vec2> circle;
    for (int i = 0; i < 48; ++i) {
        float angle = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / 48;
        circle.push_back({50 + 35 * std::cos(angle), 50 + 35 * std::sin(angle)});
    }
    // Gentle turns all the way, but past a full turn.
    std::vector<Vec2> loop;
    for (int i = 0; i < 56; ++i) {
        float angle = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / 48;
        loop.push_back({50 + (35 - 0.4f * static_cast<float>(i)) * std::cos(angle), 50 + 35 * std::sin(angle)});
    }
    // Waves one above the other: each turns a long way in all, yet no piece
    // of one comes near another piece of it or of its neighbours.
    auto wave = [](float y, float phase) {
        std::vector<Vec2> points;
        for (int i = 0; i <= 24; ++i) {
            float x = 5 + 90 * static_cast<float>(i) / 24;
            points.push_back({x, y + 5 * std::sin(x * 0.12f + phase)});
        }
        return points;
    };
    const Case cases[] = {
        {"a straight line", {{{10, 50}, {90, 55}}}, false, 1},
        {"a gentle curve", {{{10, 60}, {40, 50}, {70, 48}, {90, 52}}}, false, 1},
        {"a circle", {circle}, true, 1},
        {"waves side by side", {wave(25, 0), wave(50, 0.5f), wave(75, 1)}, false, 1},
        {"a sharp turn", {{{10, 80}, {50, 20}, {90, 80}}}, false, 3},
        {"two lines crossing", {{{10, 10}, {90, 90}}, {{10, 90}, {90, 10}}}, false, 3},
        {"an arc that comes round over its start", {loop}, false, 3, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto image = render(100, 100, [&](Canvas& c) {
            Path path;
            for (const auto& line : test.lines) {
                path.move_to(line[0]);
                for (std::size_t i = 1; i < line.size(); ++i)
                    path.line_to(line[i]);
                if (test.closed) path.close();
            }
            c.stroke(path, Paint::solid({1, 1, 1, 0.5f}), {6, LineCap::Round, LineJoin::Round, 10});
        });
        EXPECT_EQ(testing::gpu().canvas.last_flush().draw_calls, test.draw_calls);
        if (!test.fringes_apart) continue;
        int most = 0;
        for (std::size_t i = 3; i < image.pixels.size(); i += 4)
            most = std::max<int>(most, image.pixels[i]);
        EXPECT_NEAR(most, 128, 1);
    }
}

// A line's alpha adds up to its length times its width, level or slanted,
// thin or thick: each fringe's ramp, across the sides as over the butt ends,
// gives back what it takes from the core.
TEST(Stroke, LinesWeighTheirArea) {
    for (float slope : {0.0f, 0.37f}) {
        for (float width : {1.0f, 1.5f, 3.0f, 7.0f, 20.0f}) {
            SCOPED_TRACE(::testing::Message() << "width " << width << ", slope " << slope);
            auto image = render(100, 100, [&](Canvas& c) {
                Path path;
                path.move_to({10, 50.3f - 40 * slope});
                path.line_to({90, 50.3f + 40 * slope});
                c.stroke(path, Paint::solid(WHITE), {width, LineCap::Butt, LineJoin::Miter, 10});
            });
            double area = 80 * std::sqrt(1 + slope * slope) * width;
            EXPECT_NEAR(covered_area(image), area, 0.01 * area);
        }
    }
}

TEST(Stroke, SelfOverlapBlendsOnce) {
    auto image = render(100, 100, [](Canvas& c) {
        Path path;
        path.move_to({10, 10});
        path.line_to({90, 90});
        path.line_to({90, 10});
        path.line_to({10, 90});
        c.stroke(path, Paint::solid({1, 1, 1, 0.5f}), {8, LineCap::Round, LineJoin::Round, 10});
    });
    EXPECT_NEAR(pixel(image, 50, 50)[3], 128, 1);  // where the line crosses itself
    EXPECT_NEAR(pixel(image, 30, 30)[3], 128, 1);
}

TEST(Paint, LinearGradientEnds) {
    auto image = render(200, 20, [](Canvas& c) {
        Path path;
        path.rect({0, 0}, {200, 20});
        c.fill(path, Paint::linear({50, 0}, {150, 0}, Rgba{1, 0, 0, 1}, Rgba{0, 0, 1, 1}));
    });
    EXPECT_EQ(pixel(image, 10, 10), (testing::Pixel{255, 0, 0, 255}));   // clamped before the start
    EXPECT_EQ(pixel(image, 190, 10), (testing::Pixel{0, 0, 255, 255}));  // clamped after the end
    auto middle = pixel(image, 100, 10);
    EXPECT_NEAR(middle[0], 128, 3);
    EXPECT_NEAR(middle[2], 128, 3);
}

TEST(Paint, LinearGradientWithSeveralStops) {
    const GradientStop stops[] = {{0.0f, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}, {1.0f, {0, 0, 1, 1}}};
    auto image = render(200, 10, [&](Canvas& c) {
        Path path;
        path.rect({0, 0}, {200, 10});
        c.fill(path, Paint::linear({0, 0}, {200, 0}, stops));
    });
    auto middle = pixel(image, 100, 5);
    EXPECT_LT(middle[0], 5);
    EXPECT_GT(middle[1], 250);
    EXPECT_LT(middle[2], 5);
}

TEST(Paint, RadialInnerAndOuterRadius) {
    auto image = render(200, 200, [](Canvas& c) {
        Path path;
        path.rect({0, 0}, {200, 200});
        c.fill(path, Paint::radial({100, 100}, 20, 60, Rgba{1, 1, 1, 1}, Rgba{0, 0, 0, 1}));
    });
    EXPECT_EQ(pixel(image, 110, 100)[0], 255);       // inside the inner radius
    EXPECT_EQ(pixel(image, 100, 185)[0], 0);         // beyond the outer radius
    EXPECT_NEAR(pixel(image, 140, 100)[0], 128, 4);  // halfway between them
}

TEST(Paint, RadialWithSeveralStops) {
    const GradientStop stops[] = {{0.0f, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}, {1.0f, {0, 0, 1, 1}}};
    auto image = render(200, 200, [&](Canvas& c) {
        Path path;
        path.rect({0, 0}, {200, 200});
        c.fill(path, Paint::radial({100, 100}, 0, 80, stops));
    });
    auto centre = pixel(image, 100, 100);  // a pixel's centre lies under a pixel from the middle
    EXPECT_GT(centre[0], 245);
    EXPECT_LT(centre[1] + centre[2], 10);
    auto halfway = pixel(image, 140, 100);
    EXPECT_GT(halfway[1], 250);
    EXPECT_LT(halfway[0] + halfway[2], 8);
    EXPECT_EQ(pixel(image, 195, 100), (testing::Pixel{0, 0, 255, 255}));
}

// A glow: a radial paint in a circle, added onto a grey ground. Where the
// paint fades out inside the circle the circle's rim needs no coverage of its
// own; the ground past the paint, and past the circle, must come out as it was.
TEST(Paint, RadialGlowInACircleLeavesTheGroundOutsideAsItWas) {
    struct Case {
        const char* name;
        Vec2 paint_centre;
        float paint_radius;
        Rgba outer;
        int at_centre;  // red at (100, 100)
        int at_rim;     // red at (100 + 45, 100), just inside the circle of radius 46
    };
    const Rgba red{1, 0, 0, 1};
    const Rgba clear_red{1, 0, 0, 0};
    for (const Case& test : {
             Case{"paint fades inside the circle", {100, 100}, 30, clear_red, 255, 64},
             Case{"paint reaches the rim exactly", {100, 100}, 46, clear_red, 255, 64 + 5},
             Case{"paint opaque at the rim", {100, 100}, 30, red, 255, 255},
             Case{"paint off centre, past the rim", {120, 100}, 40, clear_red, 64 + 128, 64 + 96},
         }) {
        auto image = render(200, 200, [&](Canvas& c) {
            Path ground;
            ground.rect({0, 0}, {200, 200});
            c.fill(ground, Paint::solid({0.25f, 0.25f, 0.25f, 1}));
            c.set_blend(Blend::additive());
            Path circle;
            circle.circle({100, 100}, 46);
            c.fill(circle, Paint::radial(test.paint_centre, 0, test.paint_radius, red, test.outer));
            c.set_blend(Blend::source_over());
        });
        SCOPED_TRACE(test.name);
        EXPECT_NEAR(pixel(image, 100, 100)[0], test.at_centre, 4);
        EXPECT_NEAR(pixel(image, 145, 100)[0], test.at_rim, 6);
        // Past the circle the ground is untouched, whatever the paint does there.
        for (auto [x, y] : {std::pair{148u, 100u}, std::pair{100u, 148u}, std::pair{190u, 190u}, std::pair{5u, 5u}})
            EXPECT_EQ(pixel(image, x, y), (testing::Pixel{64, 64, 64, 255})) << x << "," << y;
    }
}

// A lit paint in one fill looks like the paint filled and then a glow (a
// radial paint fading out at the light's radius) added over it: for every base
// paint, for a circle (drawn by its distance to the rim) as for a polygon with
// soft edges, and with the light moved by the transform like the gradient.
TEST(Paint, LitPaintLooksLikeTheFillWithAGlowAddedOver) {
    struct Case {
        const char* name;
        Paint base;
        bool circle;
    };
    const Rgba light{0.3f, 0.8f, 1.0f, 0.4f};
    const Vec2 offset{7, -5};
    for (const Case& test : {
             Case{"solid", Paint::solid({0.1f, 0.05f, 0.2f, 1}), false},
             Case{"linear", Paint::linear({0, 0}, {0, 120}, {0.2f, 0.1f, 0.3f, 1}, {0, 0, 0.05f, 1}), false},
             Case{"radial", Paint::radial({40, 70}, 0, 90, {0.3f, 0.1f, 0.1f, 1}, {0.05f, 0, 0.1f, 1}), false},
             Case{"linear circle", Paint::linear({0, 0}, {0, 120}, {0.2f, 0.1f, 0.3f, 1}, {0, 0, 0.05f, 1}), true},
         }) {
        auto shape = [&] {
            Path path;
            if (test.circle) {
                path.circle({80, 60}, 50);
            } else {
                path.rect({10, 8}, {140, 100});
            }
            return path;
        };
        auto drawn = [&](bool in_one_pass) {
            return render(160, 120, [&](Canvas& c) {
                c.save();
                c.translate(offset);
                if (in_one_pass) {
                    c.fill(shape(), test.base.lit({70, 50}, 60, light));
                } else {
                    c.fill(shape(), test.base);
                    // The glow lands only where the fill is whole: this is
                    // compared away from the soft edges below.
                    c.set_blend(Blend::additive());
                    c.fill(shape(), Paint::radial({70, 50}, 0, 60, light, Rgba{light.r, light.g, light.b, 0}));
                }
                c.restore();
            });
        };
        auto lit = drawn(true);
        auto layered = drawn(false);
        SCOPED_TRACE(test.name);
        int worst = 0;
        for (std::uint32_t y = 0; y < 120; ++y) {
            for (std::uint32_t x = 0; x < 160; ++x) {
                // Soft edges differ: there the glow of the layered picture is
                // weighed by the edge's coverage once more.
                auto a = pixel(lit, x, y);
                auto b = pixel(layered, x, y);
                if (a[3] != 255 || b[3] != 255) continue;
                for (int i = 0; i < 4; ++i)
                    worst = std::max(worst, std::abs(a[i] - b[i]));
            }
        }
        EXPECT_LE(worst, 1);
        // The light is there at its centre (moved with the fill), and gone past its radius.
        EXPECT_GT(pixel(lit, 77, 45)[1], 85);
        EXPECT_LT(pixel(lit, 120, 90)[1], 30);
    }
}

// A large fill carries its paint's colour on the vertices of a mesh, cut
// where the gradient stops changing and into wedges around a light: every
// pixel inside is still the paint's own colour there within a level, and no
// pixel is left out between the triangles, wherever the light stands.
TEST(Paint, LargeFillsShadedPerVertexKeepThePaint) {
    struct Case {
        const char* name;
        Paint paint;
    };
    const Rgba light{0.3f, 0.8f, 1.0f, 0.4f};
    const Rgba dark{0.1f, 0.05f, 0.2f, 1};
    const Paint gradient = Paint::linear({0, 40}, {0, 160}, {0.2f, 0.1f, 0.3f, 1}, {0, 0.05f, 0.1f, 1});
    const Case cases[] = {
        {"a gradient ending inside the fill", gradient},
        {"a lit gradient, the light inside", gradient.lit({120, 100}, 90, light)},
        {"a lit colour, the light beside the fill", Paint::solid(dark).lit({-30, 100}, 150, light)},
        {"a lit colour, the light past a corner", Paint::solid(dark).lit({250, 230}, 200, light)},
        {"a lit gradient, the light reaching past the fill", gradient.lit({60, 60}, 400, light)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto image = render(240, 200, [&](Canvas& c) {
            Path path;
            path.rect({10, 10}, {220, 180});
            c.fill(path, test.paint);
        });
        const Paint& p = test.paint;
        auto expected = [&](double x, double y, int channel) {
            double value = 0;
            auto part = [&](const Rgba& colour) {
                const float parts[] = {colour.r * colour.a, colour.g * colour.a, colour.b * colour.a, colour.a};
                return static_cast<double>(parts[channel]);
            };
            if (p.kind == Paint::Kind::Linear) {
                double t = std::clamp((y - p.start.y) / (p.end.y - p.start.y), 0.0, 1.0);
                value = part(p.stops[0].colour) + (part(p.stops[1].colour) - part(p.stops[0].colour)) * t;
            } else {
                value = part(p.stops[0].colour);
            }
            double distance = std::hypot(x - p.light.centre.x, y - p.light.centre.y);
            value += part(p.light.colour) * std::max(0.0, 1.0 - distance / p.light.radius);
            return std::clamp(value, 0.0, 1.0) * 255.0;
        };
        double worst = 0;
        for (std::uint32_t y = 11; y < 189; ++y) {
            for (std::uint32_t x = 11; x < 229; ++x) {
                auto actual = pixel(image, x, y);
                for (int i = 0; i < 4; ++i)
                    worst = std::max(worst, std::abs(actual[i] - expected(x + 0.5, y + 0.5, i)));
            }
        }
        EXPECT_LE(worst, 1.0);
    }
}

// A large, nearly opaque fill over the frame's shaded ground takes a hole
// out of it, the ground's colour blended into its own: the frame looks as
// when both are painted in turn, within a level and its rounding. Drawings
// between the two lie over the hole's middle colour instead of the ground:
// off by at most the fill's transparency (8 %) times their alpha times half
// the ground's spread over the hole (0.1 here), under two levels more.
TEST(Paint, NearlyOpaqueFillOverTheGroundLooksLayered) {
    struct Case {
        const char* name;
        Paint ground;
        bool between;
        int tolerance;
    };
    const Rgba light{0.3f, 0.8f, 1.0f, 0.1f};
    const Paint sky = Paint::linear({0, 0}, {0, 300}, {0.45f, 0.4f, 0.6f, 1}, {0.4f, 0.35f, 0.5f, 1});
    const Case cases[] = {
        {"a gradient", sky, false, 2},
        {"a lit gradient", sky.lit({200, 150}, 250, light), false, 2},
        {"a lit gradient, the light past a corner", sky.lit({380, 20}, 300, light), false, 2},
        {"a lit gradient under drawings", sky.lit({200, 150}, 250, light), true, 4},
    };
    auto draw = [](Canvas& c, const Case& test, bool ground_first) {
        if (!ground_first) {
            Path nothing;
            nothing.rect({0, 0}, {1, 1});
            c.fill(nothing, Paint::solid({0, 0, 0, 0}));
        }
        Path frame;
        frame.rect({-5, -5}, {410, 310});
        c.fill(frame, test.ground);
        if (test.between) {
            Path dots;
            for (int i = 0; i < 12; ++i)
                dots.circle({30.0f + 30 * i, 60.0f + 15 * i}, 3);
            c.fill(dots, Paint::solid({0.9f, 0.9f, 1, 0.85f}));
            c.save();
            c.set_blend(Blend::additive());
            Path glow;
            glow.circle({150, 150}, 80);
            c.fill(glow, Paint::radial({150, 150}, 0, 80, {0.5f, 1, 1, 0.3f}, {0.5f, 1, 1, 0}));
            c.restore();
        }
        Path floor;
        floor.rounded_rect({40, 40}, {320, 220}, 10);
        c.fill(floor, Paint::linear({0, 40}, {0, 260}, {0.06f, 0.06f, 0.14f, 0.92f}, {0.02f, 0.02f, 0.06f, 0.94f}));
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto holed = render(400, 300, [&](Canvas& c) { draw(c, test, true); });
        auto layered = render(400, 300, [&](Canvas& c) { draw(c, test, false); });
        int worst = 0;
        for (std::size_t i = 0; i < holed.pixels.size(); ++i)
            worst = std::max(worst, std::abs(holed.pixels[i] - layered.pixels[i]));
        EXPECT_LE(worst, test.tolerance);
    }
}

TEST(Paint, TwoStopsAtOneOffsetMakeAHardEdge) {
    const GradientStop stops[] = {{0.5f, {1, 0, 0, 1}}, {0.5f, {0, 0, 1, 1}}};
    auto image = render(200, 10, [&](Canvas& c) {
        Path path;
        path.rect({0, 0}, {200, 10});
        c.fill(path, Paint::linear({0, 0}, {200, 0}, stops));
    });
    EXPECT_EQ(pixel(image, 97, 5), (testing::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 103, 5), (testing::Pixel{0, 0, 255, 255}));
}

// Opaque paints drawn source over replace what is below (the canvas switches
// blending off for them); the translucent paint after them blends again.
TEST(Blend, OpaqueAndTranslucentPaintsInTurn) {
    auto image = render(100, 20, [](Canvas& c) {
        Path left;
        left.rect({0, 0}, {50, 20});
        Path all;
        all.rect({0, 0}, {100, 20});
        c.fill(all, Paint::solid({0, 0, 1, 0.5f}));
        c.fill(left, Paint::solid({1, 0, 0, 1}));
        c.fill(all, Paint::solid({1, 1, 1, 0.5f}));
    });
    EXPECT_EQ(pixel(image, 25, 10), (testing::Pixel{255, 128, 128, 255}));
    auto right = pixel(image, 75, 10);
    EXPECT_NEAR(right[0], 128, 1);
    EXPECT_NEAR(right[2], 191, 1);
    EXPECT_NEAR(right[3], 191, 1);
}

TEST(Blend, AdditiveGlowsAddUp) {
    auto image = render(100, 100, [](Canvas& c) {
        c.set_blend(Blend::additive());
        Rgba dim{0.3f, 0.1f, 0.0f, 1.0f};
        Path a;
        a.circle({40, 50}, 25);
        c.fill(a, Paint::solid(dim));
        Path b;
        b.circle({60, 50}, 25);
        c.fill(b, Paint::solid(dim));
        c.set_blend(Blend::source_over());
    });
    EXPECT_NEAR(pixel(image, 50, 50)[0], 153, 2);  // both glows
    EXPECT_NEAR(pixel(image, 20, 50)[0], 77, 2);   // one glow
}

TEST(State, SaveRestoreTransformAndBlend) {
    auto image = render(100, 100, [](Canvas& c) {
        Path square;
        square.rect({0, 0}, {10, 10});
        c.save();
        c.translate({50, 50});
        c.set_blend(Blend::additive());
        c.fill(square, Paint::solid({0.25f, 0, 0, 1}));
        c.fill(square, Paint::solid({0.25f, 0, 0, 1}));
        c.restore();
        // Back at the origin, blending source over again.
        c.fill(square, Paint::solid({0.25f, 0, 0, 1}));
        c.fill(square, Paint::solid({0.25f, 0, 0, 1}));
        c.restore();  // unmatched: harmless
    });
    EXPECT_NEAR(pixel(image, 55, 55)[0], 128, 2);
    EXPECT_NEAR(pixel(image, 5, 5)[0], 64, 2);
    EXPECT_EQ(pixel(image, 25, 25)[3], 0);
}

TEST(Flush, DrawCallsFollowPathsNotShapes) {
    auto& c = testing::gpu().canvas;
    auto count_for = [&](int paths, int shapes_per_path) {
        render(100, 100, [&](Canvas& canvas) {
            for (int p = 0; p < paths; ++p) {
                Path path;
                for (int s = 0; s < shapes_per_path; ++s)
                    path.circle({5.0f + s % 90, 5.0f + p * 10}, 3);
                canvas.fill(path, Paint::solid({1, 1, 1, 0.5f}));
            }
        });
        return c.last_flush().draw_calls;
    };
    EXPECT_EQ(count_for(1, 2), count_for(1, 400));
    EXPECT_EQ(count_for(3, 200), 3 * count_for(1, 2));
    // A single convex shape needs no stencil pass.
    EXPECT_LT(count_for(1, 1), count_for(1, 2));
}

// A frame starts from nothing, also when the target held another frame: it
// is cleared first, except where its first fill paints every pixel opaque.
TEST(Flush, AFrameStartsClearUnlessItsFirstFillCoversIt) {
    struct Case {
        const char* name;
        Vec2 from;
        Vec2 to;
        float alpha;
        testing::Pixel corner;
    };
    const Case cases[] = {
        {"an opaque fill past every edge", {-5, -5}, {105, 85}, 1, {0, 0, 255, 255}},
        {"an opaque fill short of the edges", {2, 2}, {98, 78}, 1, {0, 0, 0, 0}},
        {"a translucent fill past every edge", {-5, -5}, {105, 85}, 0.5f, {0, 0, 128, 128}},
    };
    auto& g = testing::gpu();
    auto target = g.device.target({100, 80}, headless::TextureFormat::Rgba8Unorm);
    auto frame = [&](Vec2 from, Vec2 to, Rgba colour) {
        Path path;
        path.rect(from, to - from);
        g.canvas.fill(path, Paint::solid(colour));
        g.canvas.flush(FlushTarget::to_texture(target.texture()));
    };
    g.canvas.set_size(100, 80);
    g.canvas.reset_transform();
    g.canvas.set_blend(Blend::source_over());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        frame({-5, -5}, {105, 85}, {1, 0, 0, 1});
        frame(test.from, test.to, {0, 0, 1, test.alpha});
        auto image = headless::read_image(g.device, target);
        ASSERT_TRUE(image.has_value());
        auto corner = pixel(*image, 0, 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(corner[i], test.corner[i], 1);
        EXPECT_EQ(pixel(*image, 50, 40)[0], 0);
    }
}

class Text : public ::testing::Test {
  protected:
    static FontId font() {
        static FontId id = [] {
            auto bytes = assets::find("Inter-Bold.ttf");
            EXPECT_TRUE(bytes.has_value());
            auto added = testing::gpu().canvas.add_font(*bytes);
            EXPECT_TRUE(added.has_value());
            return added.value_or(0);
        }();
        return id;
    }
};

// The ink's horizontal extent: first and one-past-last column with any alpha.
std::pair<int, int> ink_columns(const headless::Image& image) {
    int first = static_cast<int>(image.width);
    int last = -1;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (pixel(image, x, y)[3] > 40) {
                first = std::min(first, static_cast<int>(x));
                last = std::max(last, static_cast<int>(x));
            }
        }
    }
    return {first, last + 1};
}

TEST_F(Text, DrawnWhereItsMeasuredWidthSays) {
    const std::string_view word = "HELLO";  // straight-sided capitals: ink ends close to the advance
    struct Case {
        TextAlign align;
        float anchor;
        float left_factor;  // the ink starts at anchor - width * factor
    };
    for (const Case& test :
         {Case{TextAlign::Left, 20, 0}, Case{TextAlign::Centre, 200, 0.5f}, Case{TextAlign::Right, 380, 1}}) {
        TextStyle style{font(), 40, test.align, TextBaseline::Top};
        auto width = testing::gpu().canvas.measure_text(style, word);
        ASSERT_TRUE(width.has_value());
        EXPECT_GT(*width, 100);
        auto image = render(400, 80, [&](Canvas& c) {
            ASSERT_TRUE(c.fill_text(style, {test.anchor, 10}, word, WHITE));
        });
        auto [first, end] = ink_columns(image);
        float left = test.anchor - *width * test.left_factor;
        EXPECT_NEAR(first, left, 6);
        EXPECT_NEAR(end, left + *width, 6);
    }
}

TEST_F(Text, TopBaselinePutsTheInkBelowTheAnchor) {
    TextStyle style{font(), 40, TextAlign::Left, TextBaseline::Top};
    auto image = render(200, 100, [&](Canvas& c) { ASSERT_TRUE(c.fill_text(style, {10, 30}, "H", WHITE)); });
    int top = -1;
    int bottom = -1;
    for (std::uint32_t y = 0; y < image.height && top < 0; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (pixel(image, x, y)[3] > 128) {
                top = static_cast<int>(y);
                break;
            }
        }
    }
    for (std::uint32_t y = image.height; y-- > 0 && bottom < 0;) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (pixel(image, x, y)[3] > 128) {
                bottom = static_cast<int>(y);
                break;
            }
        }
    }
    EXPECT_GE(top, 30);
    EXPECT_LE(top, 30 + 20);
    EXPECT_LT(bottom, 30 + 40 + 2);
}

TEST_F(Text, EmptyStringAndBadFont) {
    auto& c = testing::gpu().canvas;
    EXPECT_EQ(c.measure_text({font(), 20}, "").value_or(-1), 0.0f);
    EXPECT_TRUE(c.fill_text({font(), 20}, {0, 0}, "", WHITE).has_value());
    EXPECT_FALSE(c.measure_text({99, 20}, "x").has_value());
    const std::byte junk[16] = {};
    EXPECT_FALSE(c.add_font(junk).has_value());
    c.discard();
}

}  // namespace
}  // namespace velorinth::canvas
