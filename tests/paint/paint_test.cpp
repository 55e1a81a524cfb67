// The Pen's numbers (scale, visible area, colour helpers, path shapes, word
// wrap) and its drawing on the headless canvas (panel, text shadow, glows).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <epoxy/egl.h>

#include "frame.hpp"

namespace velorinth {
namespace {

using testing::draw_frame;
using testing::pixel;

// The scale is the smaller of width / 960 and height / 720, and the half sizes are half the target
// divided by that scale. For 1920 x 1080 that is min(2, 1.5) = 1.5, so 1920 / 1.5 / 2 = 640 units
// lie either side of the centre. The 1 x 1 case pins the floor: 1 / 960 is raised to 0.01, which
// gives 1 / 0.01 / 2 = 50.
TEST(View, ScaleAndVisibleArea) {
    struct Case {
        float width, height, scale, half_width, half_height;
    };
    for (const Case& test : {
             Case{1280, 960, 4.0f / 3.0f, 480, 360},
             Case{1920, 1080, 1.5f, 640, 360},
             Case{960, 720, 1, 480, 360},
             Case{960, 1440, 1, 480, 720},
             Case{1, 1, 0.01f, 50, 50},
         }) {
        View view = view_for(test.width, test.height);
        SCOPED_TRACE(::testing::Message() << test.width << " x " << test.height);
        EXPECT_FLOAT_EQ(view.scale, test.scale);
        EXPECT_FLOAT_EQ(view.half_width, test.half_width);
        EXPECT_FLOAT_EQ(view.half_height, test.half_height);
    }
    // A height that is not a number leaves the width to decide.
    EXPECT_FLOAT_EQ(view_for(1920, std::numeric_limits<float>::quiet_NaN()).scale, 2.0f);
}

// The amounts are clamped to 0..1 before use, so 2 and -1 return the end colours themselves and
// exact comparison is possible there. In between, mix() works on all four channels, alpha
// included: red goes 0.2 + (1.0 - 0.2) * 0.5 = 0.6.
TEST(Colour, Helpers) {
    const Rgba a{0.2f, 0.4f, 0.6f, 0.8f};
    const Rgba b{1.0f, 0.0f, 0.5f, 0.0f};
    EXPECT_EQ(mix(a, b, 2), b);
    EXPECT_EQ(mix(a, b, -1), a);
    Rgba half = mix(a, b, 0.5f);
    EXPECT_FLOAT_EQ(half.r, 0.6f);
    EXPECT_FLOAT_EQ(half.g, 0.2f);
    EXPECT_FLOAT_EQ(half.b, 0.55f);
    EXPECT_FLOAT_EQ(half.a, 0.4f);
    EXPECT_EQ(lighten(a, -1), a);
    // Lightening moves the colour towards white by the given share: red 0.2 + 0.8 * 0.5 = 0.6,
    // blue 0.6 + 0.4 * 0.5 = 0.8.
    Rgba light = lighten(a, 0.5f);
    EXPECT_FLOAT_EQ(light.r, 0.6f);
    EXPECT_FLOAT_EQ(light.b, 0.8f);
    EXPECT_FLOAT_EQ(light.a, 0.8f);  // alpha unchanged
    EXPECT_EQ(lighten(a, 3), (Rgba{1, 1, 1, 0.8f}));
    EXPECT_EQ(fade(a, 0.5f), (Rgba{0.2f, 0.4f, 0.6f, 0.4f}));
    // The factor is clamped, not the product: 0.8 * 7 cut down to 1 would give an opaque colour
    // instead of a.
    EXPECT_EQ(fade(a, 7), a);
}

class Shapes : public ::testing::Test {
  protected:
    // Scale 2 makes the multiplication visible.
    Pen pen{testing::shared_canvas(true), 240, 180, 2};

    // Compares the corners in order, so a shape that starts at another corner or runs the other
    // way round fails too. The size check comes first because the loop indexes points by the
    // position in expected. A failed ASSERT leaves this helper but not the test that called it.
    static void expect_points(const canvas::Path& path, std::initializer_list<Vec2> expected) {
        auto points = path.points();
        ASSERT_EQ(points.size(), expected.size());
        std::size_t i = 0;
        for (Vec2 e : expected) {
            EXPECT_NEAR(points[i].x, e.x, 1e-3) << "point " << i;
            EXPECT_NEAR(points[i].y, e.y, 1e-3) << "point " << i;
            ++i;
        }
        ASSERT_EQ(path.sub_paths().size(), 1u);
        EXPECT_TRUE(path.sub_paths()[0].closed);
    }
};

// Arguments are in units and the resulting points in pixels, at two pixels a unit. The rectangle
// at (1, 2) sized 10 x 20 therefore spans (2, 4) to (22, 44).
TEST_F(Shapes, Outlines) {
    expect_points(pen.rect_path({1, 2}, {10, 20}), {{2, 4}, {2, 44}, {22, 44}, {22, 4}});
    expect_points(pen.chamfered_path({0, 0}, {10, 20}, 2),
                  {{4, 0}, {16, 0}, {20, 4}, {20, 36}, {16, 40}, {4, 40}, {0, 36}, {0, 4}});
    // The strip's pointed ends reach inwards by half its height: 4 units high is 8 pixels, so the
    // slanted edges take 4 pixels at both ends.
    expect_points(pen.strip_path({0, 0}, {20, 4}), {{4, 0}, {36, 0}, {40, 4}, {36, 8}, {4, 8}, {0, 4}});
    // Half the base of the triangle in pixels: sin 60° times radius 10 times scale 2, about 17.32.
    // Since y grows downwards, the start angle of -pi / 2 puts the first vertex at the top.
    const float s = std::sqrt(3.0f) / 2.0f * 10.0f * 2.0f;
    // A triangle pointing up, then the soul's hexagon with its top vertex first.
    expect_points(pen.polygon_path({0, 0}, 10, 3, -std::numbers::pi_v<float> / 2), {{0, -20}, {s, 10}, {-s, 10}});
    auto soul = pen.soul_path({0, 0}, 10);
    ASSERT_EQ(soul.points().size(), 6u);
    EXPECT_NEAR(soul.points()[0].x, 0, 1e-3);
    EXPECT_NEAR(soul.points()[0].y, -20, 1e-3);
    // Vertex 3 of six lies half a turn from vertex 0, hence straight below the centre.
    EXPECT_NEAR(soul.points()[3].y, 20, 1e-3);
}

TEST_F(Shapes, NoSidesGiveAnEmptyPath) {
    EXPECT_TRUE(pen.polygon_path({0, 0}, 10, 0, 0).empty());
}

// The add_ functions append to the path they are given and keep what it already holds, so several
// shapes can share one path.
TEST_F(Shapes, AddingSubPaths) {
    canvas::Path path;
    pen.add_polygon(path, {0, 0}, 5, 4, 0);
    pen.add_polygon(path, {20, 0}, 5, 4, 0);
    pen.add_rounded(path, {0, 10}, {10, 10}, 2);
    EXPECT_EQ(path.sub_paths().size(), 3u);
}

TEST(Wrap, Paragraphs) {
    Pen pen = Pen::for_target(testing::shared_canvas(true), 960, 720);
    const float size = 20;
    // Measured with the loaded typeface, so the limit is exactly the width of "alpha beta" and the
    // cases below also show that a line as wide as the limit still fits.
    const float two_words = pen.width("alpha beta", size);
    struct Case {
        std::string text;
        float max_width;
        std::vector<std::string> lines;
    };
    // Runs of whitespace, the ideographic space U+3000 included, separate words and come out as
    // one plain space; at the ends they vanish. A word wider than the limit is kept whole on a
    // line of its own.
    for (const Case& test : {
             Case{"", 100, {}},
             Case{" \t\n ", 100, {}},
             Case{"alpha beta gamma", two_words, {"alpha beta", "gamma"}},
             Case{"  alpha\tbeta\u3000gamma  ", two_words, {"alpha beta", "gamma"}},
             Case{"alpha beta gamma", 10000, {"alpha beta gamma"}},
             Case{"incomprehensibilities is long", 30, {"incomprehensibilities", "is", "long"}},
         }) {
        EXPECT_EQ(pen.wrap(test.text, size, test.max_width), test.lines) << '"' << test.text << '"';
    }
}

// The two targets have scales 1 and 2. The small tolerance leaves room for the glyph measurements
// to differ slightly between pixel sizes.
TEST(Text, WidthScalesWithTheFontAndMatchesTheDrawnLine) {
    Pen small = Pen::for_target(testing::shared_canvas(true), 960, 720);
    Pen large = Pen::for_target(testing::shared_canvas(true), 1920, 1440);
    float w = small.width("RESONANCE", 24);
    EXPECT_GT(w, 24 * 4);
    EXPECT_NEAR(large.width("RESONANCE", 24), w, 0.5);  // units, whatever the pixel size
    EXPECT_EQ(small.width("", 24), 0);
}

TEST(Text, ShadowFallsBelowAndRight) {
    auto image = draw_frame(960, 720, [](Pen& pen) {
        pen.screen({0.5f, 0.5f, 0.5f, 1});
        pen.text({0, 0}, 60, ALIGN_LEFT, "I", {1, 1, 1, 1});
    });
    // Scale 1: the glyph's stem starts a few pixels right of x = 480, its top
    // below y = 360; the shadow sits 4.8 units further right and down.
    int white = 0, shadow = 0;
    // The background is mid grey, about 128, so the two thresholds tell the glyph (above 250) from
    // the shadow (below 70) and count neither the background nor most blended edges. Counting
    // pixels avoids depending on the exact outline of the letter.
    for (std::uint32_t y = 360; y < 440; ++y) {
        for (std::uint32_t x = 470; x < 520; ++x) {
            int v = pixel(image, x, y)[0];
            white += v > 250;
            shadow += v < 70;
        }
    }
    EXPECT_GT(white, 200);
    EXPECT_GT(shadow, 50);
}

TEST(Text, SpacedSpreadsAroundTheCentre) {
    auto image = draw_frame(960, 720, [](Pen& pen) { pen.spaced({0, 0}, 30, 20, "A B", {1, 1, 1, 1}); });
    // Both start outside the range a lit pixel could give, so a blank frame leaves last at -1 and
    // the ASSERT below stops the test before the averages are taken.
    int first = 960, last = -1;
    for (std::uint32_t y = 360; y < 400; ++y) {
        for (std::uint32_t x = 0; x < 960; ++x) {
            if (pixel(image, x, y)[0] > 200) {
                first = std::min<int>(first, static_cast<int>(x));
                last = std::max<int>(last, static_cast<int>(x));
            }
        }
    }
    ASSERT_GE(last, 0);
    EXPECT_NEAR((first + last) / 2.0, 480, 6);
    EXPECT_GT(last - first, 60);  // the spacing widens it well beyond the plain line
}

TEST(Text, EmptyStringsDrawNothing) {
    Pen pen = Pen::for_target(testing::shared_canvas(true), 960, 720);
    pen.text({0, 0}, 20, ALIGN_CENTRE, "", {1, 1, 1, 1});
    pen.spaced({0, 0}, 20, 4, "", {1, 1, 1, 1});
    // The vertex count belongs to the latest flush, so both calls are drawn first and one flush
    // covers them together.
    pen.canvas.flush(canvas::FlushTarget::window());
    EXPECT_EQ(pen.canvas.last_flush().vertices, 0u);
}

TEST(Panel, CutFollowsTheHeight) {
    struct Case {
        float height;
        int corner_alpha;  // 7 units in from the top-left corner, along both axes
    };
    for (const Case& test : {Case{40, 236}, Case{200, 0}}) {  // cut 10 leaves it inside, cut 18 outside
        auto image = draw_frame(960, 720, [&](Pen& pen) {
            pen.panel({-200, -100}, {400, test.height}, rgb(90, 200, 255));
        });
        SCOPED_TRACE(test.height);
        // The panel's corner is at pixel (280, 260), as 480 - 200 and 360 - 100. The sampled
        // pixel's centre is 7.5 units in on both axes; its sum of 15 lies beyond a cut of 10 but
        // within one of 18.
        EXPECT_NEAR(pixel(image, 287, 267)[3], test.corner_alpha, 3);
        EXPECT_EQ(pixel(image, 480, 262), (testing::Pixel{10, 10, 26, 255}));  // the crest
    }
}

TEST(Glow, AddsOntoWhatIsBeneath) {
    auto image = draw_frame(960, 720, [](Pen& pen) {
        pen.screen({0.2f, 0.2f, 0.2f, 1});
        pen.glow({0, 0}, 100, {0.4f, 0, 0, 1});
        pen.glow({200, 0}, 100, {0, 0, 0, 1});  // black: invisible
    });
    // Light is summed: the background is 0.2 * 255 = 51 and the glow's centre adds 0.4 * 255 =
    // 102, giving 153. Green gets nothing from this glow and stays at 51.
    EXPECT_NEAR(pixel(image, 480, 360)[0], 153, 2);
    EXPECT_NEAR(pixel(image, 480, 360)[1], 51, 1);
    EXPECT_NEAR(pixel(image, 530, 360)[0], 51 + 51, 3);  // halfway out: half the glow
    EXPECT_EQ(pixel(image, 680, 360), (testing::Pixel{51, 51, 51, 255}));
    // 110 units below the centre, past the radius of 100, so the background must be untouched.
    EXPECT_EQ(pixel(image, 480, 470), (testing::Pixel{51, 51, 51, 255}));
}

TEST(Fill, ScreenAndSkyCoverTheVisibleArea) {
    // 16:9 at a small size: the visible area is wider than the design area.
    auto image = draw_frame(192, 108, [](Pen& pen) { pen.sky({1, 0, 0, 1}, {0, 0, 1, 1}); });
    // The scale is min(0.2, 0.15) = 0.15, so the 960 units of the design area cover 144 of the 192
    // columns. A fill limited to that area would leave 24 columns blank at either side, which the
    // corner pixels reveal.
    EXPECT_EQ(pixel(image, 0, 0)[3], 255);
    EXPECT_EQ(pixel(image, 191, 107)[3], 255);
    EXPECT_GT(pixel(image, 0, 0)[0], 250);
    EXPECT_GT(pixel(image, 191, 107)[2], 250);
    auto screen = draw_frame(192, 108, [](Pen& pen) { pen.screen({0, 1, 0, 1}); });
    EXPECT_EQ(pixel(screen, 0, 0), (testing::Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixel(screen, 191, 107), (testing::Pixel{0, 255, 0, 255}));
}

TEST(Font, LoadsOnceForTheProcess) {
    testing::shared_canvas(true);
    auto first = FONT.get();
    // Needed before the comparison below, since two empty values would also be equal.
    ASSERT_TRUE(first.has_value());
    load_font(testing::shared_canvas(true));  // registers again, keeps the cell
    EXPECT_EQ(FONT.get(), first);
}

}  // namespace
}  // namespace velorinth

namespace velorinth {
namespace {

TEST(BuildCanvas, ReportsACanvasThatCannotBeCreated) {
    // With no GL context current there is nothing to create the canvas in.
    testing::shared_canvas(true);
    // The display and context are kept so that the shared context can be made current again; other
    // tests in this binary draw with it.
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    ::testing::internal::CaptureStderr();
    auto canvas = build_canvas(640, 480);
    std::string printed = ::testing::internal::GetCapturedStderr();
    // The context is restored before the results are checked, and the stderr capture has already
    // ended, so a failed expectation cannot leave either of them changed for the next test.
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context));
    EXPECT_FALSE(canvas.has_value());
    EXPECT_TRUE(printed.starts_with("Failed to create canvas: ")) << printed;
    EXPECT_TRUE(printed.ends_with("\n"));
}

}  // namespace
}  // namespace velorinth
