// The flash meter over made-up frames whose flashes are known, and over the
// game's own frames where it flashes on purpose.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "canvas/headless.hpp"
#include "draw/paint.hpp"
#include "flashes.hpp"
#include "game/game.hpp"

namespace velorinth::flash {
namespace {

constexpr std::uint32_t WIDTH = 8;
constexpr std::uint32_t HEIGHT = 8;

struct Grey {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// A frame whose first `share` of pixels (in reading order) have one colour
// and the rest another.
std::vector<std::uint8_t> frame(Grey lit, double share, Grey rest = {}) {
    std::vector<std::uint8_t> pixels;
    const auto lit_pixels = static_cast<std::uint32_t>(share * WIDTH * HEIGHT + 0.5);
    for (std::uint32_t p = 0; p < WIDTH * HEIGHT; ++p) {
        const Grey c = p < lit_pixels ? lit : rest;
        pixels.insert(pixels.end(), {c.red, c.green, c.blue, 255});
    }
    return pixels;
}

// The worst second over `seconds` of frames made by `at(frame)`.
Second worst(const std::function<std::vector<std::uint8_t>(int)>& at, int seconds = 3) {
    Meter meter(WIDTH, HEIGHT);
    Second most;
    for (int f = 0; f < seconds * 60; ++f) {
        const Second s = meter.add(at(f));
        if (s.general.flashes > most.general.flashes) most.general = s.general;
        if (s.red.flashes > most.red.flashes) most.red = s.red;
    }
    return most;
}

constexpr Grey BLACK{0, 0, 0};
constexpr Grey WHITE{255, 255, 255};
constexpr Grey RED{255, 0, 0};

TEST(Luminance, FollowsTheSrgbCurve) {
    EXPECT_FLOAT_EQ(relative_luminance(0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(relative_luminance(255, 255, 255), 1.0f);
    EXPECT_NEAR(relative_luminance(128, 128, 128), 0.2159f, 1e-4);
    EXPECT_NEAR(relative_luminance(0, 255, 0), 0.7152f, 1e-6);
    EXPECT_FLOAT_EQ(red_measure(255, 0, 0), 320.0f);
    EXPECT_FLOAT_EQ(red_measure(255, 92, 128), 0.0f) << "pink is no saturated red";
    EXPECT_FLOAT_EQ(red_measure(0, 0, 0), 0.0f);
}

TEST(Meter, CountsFlashesOverAQuarterOfTheScreen) {
    struct Case {
        std::string what;
        std::function<std::vector<std::uint8_t>(int)> at;
        int general;
        int red;
    };
    const auto blink = [](Grey a, Grey b, int period, double share) {
        return [=](int f) { return frame((f / period) % 2 == 0 ? a : b, share); };
    };
    const std::vector<Case> cases = {
        {"still", [](int) { return frame(WHITE, 1.0); }, 0, 0},
        {"white and black every 5 frames: 6 a second", blink(WHITE, BLACK, 5, 1.0), 6, 0},
        {"every 10 frames: 3 a second", blink(WHITE, BLACK, 10, 1.0), 3, 0},
        {"on 30 % of the screen", blink(WHITE, BLACK, 5, 0.3), 6, 0},
        {"on 20 % of the screen: too small", blink(WHITE, BLACK, 5, 0.2), 0, 0},
        {"both states bright: no flash", blink(WHITE, Grey{235, 235, 235}, 5, 1.0), 0, 0},
        {"a change below 0.1", blink(Grey{40, 40, 40}, Grey{60, 60, 60}, 5, 1.0), 0, 0},
        {"red and black every 6 frames", blink(RED, BLACK, 6, 1.0), 5, 5},
        {"pink and black: no red flash", blink(Grey{255, 92, 128}, BLACK, 6, 1.0), 5, 0},
        // A flash that fades like the game's: up at once, down over 23 frames,
        // every 12 frames: changes that no two frames show whole still count.
        {"fading flashes, five a second",
         [](int f) {
             const int age = f % 12;
             const auto level = static_cast<std::uint8_t>(age == 0 ? 255 : std::max(0, 255 - 40 * age));
             return frame(Grey{level, level, level}, 1.0);
         },
         5, 0},
        // A slow swell that changes by 0.1 only over many frames.
        {"a swell once a second",
         [](int f) {
             const auto level = static_cast<std::uint8_t>(f % 60 < 30 ? 60 + 3 * (f % 60) : 150 - 3 * (f % 60 - 30));
             return frame(Grey{level, level, level}, 1.0);
         },
         1, 0},
    };
    for (const Case& c : cases) {
        const Second s = worst(c.at);
        EXPECT_EQ(s.general.flashes, c.general) << c.what;
        EXPECT_EQ(s.red.flashes, c.red) << c.what;
    }
}

TEST(Meter, CountsOnlyTheLastSecond) {
    Meter meter(WIDTH, HEIGHT);
    // One second of 6 flashes (twelve changes: the first frame has nothing
    // before it to change from, so one frame more), then a still screen: a
    // second later nothing is left.
    Second s;
    for (int f = 0; f <= 60; ++f)
        s = meter.add(frame((f / 5) % 2 == 0 ? WHITE : BLACK, 1.0));
    EXPECT_EQ(s.general.flashes, 6);
    EXPECT_DOUBLE_EQ(s.general.area, 1.0);
    for (int f = 0; f < 60; ++f)
        s = meter.add(frame(BLACK, 1.0));
    EXPECT_EQ(s.general.flashes, 0);
}

// The game's own strongest flashes, drawn: a hit's over a fight, and the
// song's end, at the size the check draws. Each is one flash and covers the
// screen only faintly.
TEST(GameFrames, OneHitAndTheSongsEndAreOneFlashEachAtMost) {
    auto device = canvas::headless::Headless::blocking();
    ASSERT_TRUE(device.has_value()) << device.error().message();
    constexpr canvas::headless::Size SIZE{160, 120};
    const auto target = device->target(SIZE, canvas::headless::TextureFormat::Rgba8Unorm);
    auto canvas = build_canvas(SIZE.width, SIZE.height);
    ASSERT_TRUE(canvas.has_value());
    for (EventKind kind : {EventKind::Hit, EventKind::Won}) {
        Game game = Game::create(Save{}, Audio::silent(), false);
        game.start_fight(0);
        Meter meter(SIZE.width, SIZE.height);
        int most = 0;
        for (int f = 0; f < 90; ++f) {
            if (f == 30) {
                const auto& battle = std::get<scene::Fight>(game.scene).battle;
                apply_battle_event(game.fx, game.audio,
                                   Event{.kind = kind, .rule = battle.rule(), .position = battle.soul, .radius = 0.0f},
                                   1.0f, battle.soul, rule_colour(battle.rule()));
            }
            game.update(FrameInput{}, 1.0f / 60.0f);
            configure_canvas(*canvas, SIZE.width, SIZE.height);
            Pen pen = Pen::for_target(*canvas, SIZE.width, SIZE.height);
            game.render(pen);
            canvas->flush(canvas::FlushTarget::to_texture(target.texture()));
            const auto image = canvas::headless::read_image(*device, target);
            ASSERT_TRUE(image.has_value());
            most = std::max(most, meter.add(image->pixels).general.flashes);
        }
        EXPECT_LE(most, 1) << static_cast<int>(kind);
    }
}

}  // namespace
}  // namespace velorinth::flash
