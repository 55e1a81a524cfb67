// velorinth-gallery DIR: draws a set of test scenes through the Pen on the
// headless canvas and writes one PNG per scene, for people to look at when the
// canvas or the Pen changes.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "canvas/headless.hpp"
#include "draw/paint.hpp"
#include "effects_scenes.hpp"
#include "game/shots.hpp"

namespace {

using namespace velorinth;
namespace headless = velorinth::canvas::headless;

// Draws each scene into a texture of its own size on one shared canvas, reads the pixels back and
// saves them as a PNG named after the scene. Scene functions get nothing but a Pen and work in
// design units: the origin is the centre, y grows downward and the design area is 960 by 720. Pen
// methods take these units as they are, while points and radii given straight to a canvas path or
// paint are multiplied by pen.scale first. run() walks the list from scenes() in order and stops
// at the first failure with status 1.
constexpr float PI = std::numbers::pi_v<float>;
const Rgba INK = rgb(236, 234, 255);
const Rgba CYAN = rgb(90, 200, 255);
const Rgba GOLD = rgb(255, 196, 90);
const Rgba ROSE = rgb(255, 96, 140);
const Rgba LIME = rgb(140, 255, 120);

// The name is the PNG's file name without its extension, so two scenes with one name would
// overwrite each other. Width and height are the texture's size in pixels, not design units. The
// name is held as a bare pointer and must outlive the scene.
struct Scene {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::function<void(Pen&)> draw;
};

// Has to come first in a scene, since what is drawn later lies on top of it. The title sits at y
// -340, 20 units below the top edge of the design area, so scenes start their own content lower
// down.
void backdrop(Pen& pen, const char* title) {
    pen.sky(rgb(26, 24, 58), rgb(6, 6, 16));
    pen.text({0, -340}, 26, ALIGN_CENTRE, title, INK);
}

void shapes(Pen& pen) {
    backdrop(pen, "SHAPES AND STROKES");
    pen.fill(pen.rect_path({-440, -280}, {120, 80}), CYAN);
    pen.fill(pen.rounded_path({-300, -280}, {120, 80}, 18), GOLD);
    pen.fill(pen.circle_path({-100, -240}, 45), ROSE);
    pen.fill(pen.chamfered_path({-30, -280}, {140, 80}, 16), LIME);
    pen.fill(pen.strip_path({130, -270}, {200, 40}), CYAN);
    pen.fill(pen.rect_path({350, -280}, {90, 80}), fade(GOLD, 0.5f));
    // Regular polygons with 3 to 8 sides.
    for (int sides = 3; sides <= 8; ++sides) {
        // Centres run from x -400 for the triangle to 200 for the octagon, and the colour weight
        // below runs from 0 to 1 over the same six shapes.
        float x = -400 + (sides - 3) * 120.0f;
        pen.fill(pen.polygon_path({x, -110}, 45, sides, -PI / 2), mix(CYAN, ROSE, (sides - 3) / 5.0f));
    }
    // Strokes of several widths: polylines with round caps and joins.
    for (int i = 0; i < 4; ++i) {
        // Gives widths 1, 5, 9 and 13, on rows 50 units apart so that the thickest zigzag still
        // stands clear of its neighbour.
        float width = 1.0f + i * 4.0f;
        canvas::Path zigzag;
        float y = 10 + i * 50.0f;
        // This path is built by hand, so its points are scaled here; the Pen's own path methods
        // take unscaled ones.
        zigzag.move_to(Vec2{-440, y} * pen.scale);
        for (int k = 1; k <= 6; ++k)
            zigzag.line_to(Vec2{-440 + k * 60.0f, y + (k % 2 ? -25.0f : 0.0f)} * pen.scale);
        pen.stroke(zigzag, mix(GOLD, LIME, i / 3.0f), width);
    }
    // A five-pointed star: concave, filled by the nonzero rule, then outlined.
    canvas::Path star;
    // Ten points 36 degrees apart, alternating between the outer radius 120 and the inner radius
    // 48. Point 0 is straight up at (180, -10) and point 5 straight down at (180, 158).
    for (int i = 0; i < 10; ++i) {
        float angle = -PI / 2 + i * PI / 5;
        float radius = i % 2 == 0 ? 120.0f : 48.0f;
        Vec2 p = Vec2{180 + radius * std::cos(angle), 110 + radius * std::sin(angle)} * pen.scale;
        if (i == 0) {
            star.move_to(p);
        } else {
            star.line_to(p);
        }
    }
    // Joins the last inner point to the first tip; without it the outline would lack that edge.
    star.close();
    pen.fill(star, fade(GOLD, 0.85f));
    pen.stroke(star, INK, 3);
    // Overlapping circles in one path: the overlap is filled once.
    canvas::Path rings;
    // The centres are 70 apart and the radii 50, so the discs share a lens 30 units deep. At 0.6
    // opacity a second coat there would be plain to see.
    rings.circle(Vec2{380, 60} * pen.scale, 50 * pen.scale);
    rings.circle(Vec2{380, 130} * pen.scale, 50 * pen.scale);
    pen.fill(rings, fade(ROSE, 0.6f));
    pen.stroke(pen.circle_path({380, 260}, 40), CYAN, 6);
}

void gradients(Pen& pen) {
    pen.sky(rgb(12, 40, 90), rgb(120, 30, 80));
    pen.text({0, -340}, 26, ALIGN_CENTRE, "GRADIENTS", INK);
    const canvas::GradientStop rainbow[] = {
        {0.0f, ROSE}, {0.25f, GOLD}, {0.5f, LIME}, {0.75f, CYAN}, {1.0f, rgb(160, 110, 255)}};
    auto bar = pen.rect_path({-420, -270}, {840, 70});
    // The gradient's end points match the bar's left and right edges, -420 and 420, so the first
    // and last stops fall exactly on them. Both points share one y, which makes the gradient
    // horizontal.
    pen.fill_paint(bar, canvas::Paint::linear(Vec2{-420, 0} * pen.scale, Vec2{420, 0} * pen.scale, rainbow));
    auto fade_bar = pen.rect_path({-420, -180}, {840, 50});
    pen.fill_paint(fade_bar,
                   canvas::Paint::linear(Vec2{-420, 0} * pen.scale, Vec2{420, 0} * pen.scale, INK, fade(INK, 0)));
    // Radial paints: plain, with an inner radius, and with several stops.
    auto disc = pen.circle_path({-280, 60}, 130);
    pen.fill_paint(disc, canvas::Paint::radial(Vec2{-280, 60} * pen.scale, 0, 130 * pen.scale, GOLD, ROSE));
    auto ring = pen.circle_path({0, 60}, 130);
    // The gradient runs between radius 60 and radius 130, the second being the edge of the disc it
    // fills.
    pen.fill_paint(
        ring, canvas::Paint::radial(Vec2{0, 60} * pen.scale, 60 * pen.scale, 130 * pen.scale, INK, rgb(20, 20, 60)));
    // Stops in pairs 0.01 apart make the edges look hard: over a radius of 130 each change takes
    // only 1.3 units. The last band instead fades out towards the rim.
    const canvas::GradientStop target_stops[] = {{0.0f, ROSE}, {0.33f, ROSE}, {0.34f, INK},
                                                 {0.66f, INK}, {0.67f, CYAN}, {1.0f, fade(CYAN, 0)}};
    auto target = pen.circle_path({280, 60}, 130);
    pen.fill_paint(target, canvas::Paint::radial(Vec2{280, 60} * pen.scale, 0, 130 * pen.scale, target_stops));
    pen.text({0, 240}, 18, ALIGN_CENTRE, "linear, several stops | radial, inner radius 60 | radial, hard stops", INK);
}

void glows(Pen& pen) {
    pen.screen(rgb(6, 6, 14));
    pen.text({0, -340}, 26, ALIGN_CENTRE, "ADDITIVE GLOWS", INK);
    // Each of the three glows is strong in a different channel and their centres lie closer
    // together than 200, so the overlaps show how the channels add up.
    pen.glow({-90, 0}, 200, rgba(255, 40, 40, 200));
    pen.glow({90, 0}, 200, rgba(40, 255, 40, 200));
    pen.glow({0, 150}, 200, rgba(40, 40, 255, 200));
    for (int i = 0; i < 12; ++i) {
        // Steps of 30 degrees around an ellipse: i = 0 lands at (310, 0) and i = 3 at (0, 250).
        float angle = i * 2 * PI / 12;
        Vec2 p{310 * std::cos(angle), 250 * std::sin(angle)};
        // Divided by 11 rather than 12, so that the last of the twelve glows reaches full GOLD.
        pen.glow(p, 50, fade(mix(CYAN, GOLD, i / 11.0f), 0.8f));
        pen.soul(p, 6, INK);
    }
    // Adding black leaves the pixels as they were, so a dark disc behind the label would mean the
    // glow is blended over the picture instead of added.
    pen.glow({-380, -250}, 80, {0, 0, 0, 1});  // black: shows nothing
    pen.text({-380, -250}, 14, ALIGN_CENTRE, "black glow (invisible)", fade(INK, 0.6f));
}

void text(Pen& pen) {
    backdrop(pen, "TEXT");
    float y = -290;
    for (float size : {12.0f, 16.0f, 20.0f, 28.0f, 40.0f, 52.0f}) {
        pen.text({-440, y}, size, ALIGN_LEFT, fmt::format("Inter Bold {} - quick brown fox", size), INK);
        // The step grows with the size just drawn: after size 12 the next line is 16.2 units
        // lower, after size 40 it is 54.
        y += size * 1.35f;
    }
    // Alignment around a guide line.
    canvas::Path guide;
    // The guide stands at x 0, the same x the three texts below are anchored to.
    guide.move_to(Vec2{0, 20} * pen.scale);
    guide.line_to(Vec2{0, 150} * pen.scale);
    pen.stroke(guide, fade(ROSE, 0.8f), 1);
    pen.text({0, 30}, 24, ALIGN_LEFT, "LEFT of the line", GOLD);
    pen.text({0, 70}, 24, ALIGN_CENTRE, "CENTRED on it", CYAN);
    pen.text({0, 110}, 24, ALIGN_RIGHT, "RIGHT of it", LIME);
    // Measured width shown as an underline.
    float w = pen.width("MEASURED WIDTH", 30);
    // Must repeat the string and size that were measured, or the underline would no longer match
    // the text.
    pen.text({-420, 180}, 30, ALIGN_LEFT, "MEASURED WIDTH", INK);
    canvas::Path underline;
    underline.move_to(Vec2{-420, 216} * pen.scale);
    // The measured width is in design units, so it is added to the start before scaling.
    underline.line_to(Vec2{-420 + w, 216} * pen.scale);
    pen.stroke(underline, GOLD, 2);
    pen.spaced({220, 190}, 22, 10, "SPACED LETTERS", CYAN);
    auto lines = pen.wrap(
        "Word wrap keeps words whole: a paragraph is broken greedily at white space so that every line fits "
        "within its width, and a word longer than the width stands alone.",
        16, 380);
    float line_y = 240;
    for (const auto& line : lines) {
        pen.text({60, line_y}, 16, ALIGN_LEFT, line, fade(INK, 0.85f));
        line_y += 21;
    }
    // Marks the wrapping limit: the lines start at x 60 and may be 380 wide, which ends at 440. It
    // reaches down to line_y, so it follows however many lines the wrap gave.
    canvas::Path margin;
    margin.move_to(Vec2{440, 235} * pen.scale);
    margin.line_to(Vec2{440, line_y} * pen.scale);
    pen.stroke(margin, fade(ROSE, 0.6f), 1);
}

void panels(Pen& pen) {
    backdrop(pen, "PANELS");
    struct Box {
        Vec2 pos, size;
        Rgba accent;
        const char* label;
    };
    for (const Box& box :
         {Box{{-420, -270}, {380, 40}, CYAN, "height 40: cut 10"},
          Box{{20, -270}, {400, 120}, GOLD, "height 120: cut 18"}, Box{{-420, -150}, {380, 300}, ROSE, "a tall panel"},
          Box{{20, -80}, {400, 230}, LIME, "settings"}}) {
        pen.panel(box.pos, box.size, box.accent);
        // Centres the label in a low panel but keeps it near the top of a high one: height 40
        // gives an offset of 10, while height 120 would give 50 and is held at 30.
        pen.text({box.pos.x + box.size.x / 2, box.pos.y + std::min(box.size.y / 2 - 10, 30.0f)}, 18, ALIGN_CENTRE,
                 box.label, INK);
    }
    const char* rows[] = {"MUSIC", "EFFECTS", "SHAKE", "DIFFICULTY"};
    for (int i = 0; i < 4; ++i) {
        float y = -20 + i * 38.0f;
        // Row 1 is shown as the chosen one, with its own colour and a soul beside it.
        Rgba colour = i == 1 ? GOLD : fade(INK, 0.8f);
        if (i == 1) pen.soul({45, y + 10}, 8, GOLD);
        pen.text({65, y}, 20, ALIGN_LEFT, rows[i], colour);
        pen.fill(pen.strip_path({250, y + 4}, {150, 14}), fade(LIME, 0.3f + 0.15f * i));
    }
    pen.panel({-300, 200}, {600, 130}, rgb(160, 110, 255));
    // A wrap width of 540 inside a panel 600 wide leaves 30 units on each side of the centred
    // lines.
    auto lines = pen.wrap("Panels carry a drop shadow, a gradient body, a border, a top rule and a crest.", 18, 540);
    for (std::size_t i = 0; i < lines.size(); ++i)
        pen.text({0, 235 + i * 26.0f}, 18, ALIGN_CENTRE, lines[i], INK);
}

void souls(Pen& pen) {
    pen.screen(rgb(8, 8, 20));
    pen.text({0, -340}, 26, ALIGN_CENTRE, "THE SOUL AND POLYGONS", INK);
    pen.glow({0, 0}, 70, fade(ROSE, 0.6f));
    pen.soul({0, 0}, 16, ROSE);
    pen.stroke(pen.soul_path({0, 0}, 40), fade(INK, 0.5f), 1.5f);  // the graze ring
    // Bullets gathered as sub-paths of one path per colour: a field of 400.
    const Rgba colours[] = {CYAN, GOLD, LIME, rgb(160, 110, 255)};
    for (int group = 0; group < 4; ++group) {
        canvas::Path bullets;
        // Starts at the group's number and steps by 4, so each group takes 100 of the 400 bullets
        // and the colours alternate along the spiral.
        for (int i = group; i < 400; i += 4) {
            float angle = i * 0.3f;
            float radius = 90 + i * 0.5f;
            // The stretch fits the spiral to the 4:3 area: the largest radius, 289.5, reaches
            // about 463 across and 304 down, inside 480 and 360.
            Vec2 p{radius * std::cos(angle) * 1.6f, radius * std::sin(angle) * 1.05f};
            if (group % 2 == 0) {
                bullets.circle(p * pen.scale, 5 * pen.scale);
            } else {
                // Takes the point unscaled, unlike the circle above. Groups 1 and 3 come here,
                // giving 4 and 6 sides.
                pen.add_polygon(bullets, p, 7, 3 + group, angle);
            }
        }
        pen.fill(bullets, colours[group]);
    }
    canvas::Path hollow;
    for (int i = 0; i < 8; ++i)
        pen.add_polygon(hollow, {-420.0f + i * 22.0f, 300}, 8, 6, -PI / 2);
    pen.stroke(hollow, CYAN, 2);
}

void frame(Pen& pen, const char* label) {
    pen.screen(rgb(30, 12, 30));  // the visible area outside the design area
    pen.fill(pen.rect_path({-480, -360}, {960, 720}), rgb(16, 16, 40));
    pen.stroke(pen.rect_path({-480, -360}, {960, 720}), GOLD, 2);
    pen.text({0, -20}, 40, ALIGN_CENTRE, label, INK);
    pen.text({0, 40}, 18, ALIGN_CENTRE,
             fmt::format("scale {:.4f}, visible area {:.0f} x {:.0f} units", pen.scale, pen.half_width * 2,
                         pen.half_height * 2),
             fade(INK, 0.8f));
    for (float x : {-1.0f, 1.0f}) {
        for (float y : {-1.0f, 1.0f}) {
            // Cyan souls mark the design area's corners and rose ones the visible area's, both 20
            // units inside. Where the two areas are equal, the smaller rose soul lands on the cyan
            // one; a wider view moves it outwards.
            pen.soul({x * 460, y * 340}, 12, CYAN);
            pen.soul({x * (pen.half_width - 20), y * (pen.half_height - 20)}, 8, ROSE);
        }
    }
}

std::vector<Scene> scenes() {
    std::vector<Scene> all = {
        {"01-shapes", 1280, 960, shapes},
        {"02-gradients", 1280, 960, gradients},
        {"03-glows", 1280, 960, glows},
        {"04-text", 1280, 960, text},
        {"05-panels", 1280, 960, panels},
        {"06-souls", 1280, 960, souls},
        {"07-frame-4x3", 1280, 960, [](Pen& pen) { frame(pen, "4:3, 1280 x 960"); }},
        {"08-frame-16x9", 1920, 1080, [](Pen& pen) { frame(pen, "16:9, 1920 x 1080"); }},
    };
    // The draw function is copied but the name is only a pointer, so it must point to storage that
    // outlives the vector returned here, such as a string literal.
    for (const gallery::EffectScene& scene : gallery::effect_scenes())
        all.push_back({scene.name, 1280, 960, scene.draw});
    // The busiest frame the game draws, at the size the canvas is tuned for.
    all.push_back({"14-busiest-fight", 960, 720, [](Pen& pen) {
                       // Built when the scene is first drawn, not when the list is made, and kept
                       // until the program ends.
                       static const Game game = busiest_fight();
                       game.render(pen);
                   }});
    return all;
}

int run(const std::filesystem::path& directory) {
    std::error_code error;
    // A directory that already exists is no error, which is why the error code is tested and not
    // the returned bool.
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::fputs(fmt::format("Error: {}\n", error.message()).c_str(), stderr);
        return 1;
    }
    auto device = headless::Headless::blocking();
    if (!device) {
        std::fputs(fmt::format("Error: {}\n", device.error().message()).c_str(), stderr);
        return 1;
    }
    auto canvas = build_canvas(1280, 960);
    if (!canvas) return 1;  // build_canvas printed why
    int written = 0;
    for (const Scene& scene : scenes()) {
        auto target = device->target({scene.width, scene.height}, headless::TextureFormat::Rgba8Unorm);
        // The canvas, the Pen and the texture must all get the same size, and the canvas is set
        // before the Pen is made from it. The size given to build_canvas is only a starting value.
        configure_canvas(*canvas, scene.width, scene.height);
        Pen pen = Pen::for_target(*canvas, scene.width, scene.height);
        scene.draw(pen);
        // Has to come after the drawing and before the read, since it is what sends the drawing to
        // the texture.
        canvas->flush(canvas::FlushTarget::to_texture(target.texture()));
        auto image = headless::read_image(*device, target);
        if (!image) {
            std::fputs(fmt::format("Error: {}\n", image.error().message()).c_str(), stderr);
            return 1;
        }
        auto path = directory / fmt::format("{}.png", scene.name);
        // A failure here ends the run, but pictures already written stay in the directory.
        if (auto saved = headless::write_png(path, *image); !saved) {
            std::fputs(fmt::format("Error: {}\n", saved.error().message()).c_str(), stderr);
            return 1;
        }
        ++written;
    }
    std::printf("Wrote %d pictures to %s\n", written, directory.string().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it exists. Asking for help prints to
    // standard output and returns 0; a wrong count, such as no argument, prints to standard error
    // and returns 1.
    if (argc != 2 || std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help") {
        std::fputs("usage: velorinth-gallery DIR\n", argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 1;
    }
    return run(argv[1]);
}
