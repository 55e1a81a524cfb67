// The fight scene on the headless canvas: the arena's rule patterns, bullet
// looks, the soul's hitbox drawn last, the rule-change border, the figures.
#include <gtest/gtest.h>

#include "draw/palette.hpp"
#include "draw/scene.hpp"
#include "picture.hpp"

namespace velorinth {
namespace {

using testing::at;
using testing::brightness;
using testing::count_lit;
using testing::count_near;
using testing::picture;

// A fight with nothing fired yet: tests place their own bullets.
Battle quiet_battle(int warden) {
    return Battle::create(warden, Difficulty::Normal, {}, {});
}

Bullet round_bullet(Vec2 at, float radius, BulletGroup group = BulletGroup::Plain) {
    Bullet b;
    b.x = at.x;
    b.y = at.y;
    b.radius = radius;
    b.group = group;
    return b;
}

// Half the width goes into radius and half the height into its own field. A telegraph above 0
// makes the box a warning; 0 makes it a live strike.
Bullet box_bullet(Vec2 at, Vec2 half, float telegraph) {
    Bullet b;
    b.x = at.x;
    b.y = at.y;
    b.radius = half.x;
    b.box_half_height = half.y;
    b.shape = Shape::Box;
    b.telegraph = telegraph;
    b.group = BulletGroup::Strike;
    return b;
}

canvas::headless::Image fight_picture(const Battle& battle, float clock = 0.0f) {
    return picture([&](Pen& pen) { draw_fight(pen, battle, clock); });
}

const Rgba HITBOX = rgb(255, 90, 130);
const Rgba CORE = rgb(255, 248, 252);

TEST(BeatPulse, OneOnTheBeatDecayingBeforeTheNext) {
    struct Case {
        float beats, pulse;
    };
    // The expected values are the cube of the part of the beat still to come: 0.5 gives 0.125, and
    // 2.75 leaves 0.25, which gives 0.015625. A negative beat wraps, so -0.25 counts as 0.75 into
    // the beat before and gives the same.
    for (const Case& test :
         {Case{0.0f, 1.0f}, Case{3.0f, 1.0f}, Case{0.5f, 0.125f}, Case{2.75f, 0.015625f}, Case{-0.25f, 0.015625f}}) {
        EXPECT_FLOAT_EQ(beat_pulse(test.beats), test.pulse) << test.beats;
    }
}

TEST(WardenFigure, StandsWhereTheRulePutsIt) {
    const Vec2 half{400.0f, 250.0f};
    struct Case {
        Rule rule;
        Vec2 centre;
    };
    // With a half-height of 250, -137.5 is 0.55 of it and -155 is 0.62 of it. For rails and cells
    // the figure stands at x -480, outside the arena's left edge at -400.
    for (const Case& test : {Case{Rule::Free, {0, -137.5f}}, Case{Rule::Coast, {0, -137.5f}},
                             Case{Rule::Grip, {0, -155.0f}}, Case{Rule::Rudder, {0, -155.0f}},
                             Case{Rule::Rails, {-480.0f, -190.0f}}, Case{Rule::Cells, {-480.0f, -190.0f}}}) {
        const Vec2 centre = warden_figure_centre(Motion::for_rule(test.rule, half, {}), half);
        EXPECT_FLOAT_EQ(centre.x, test.centre.x) << rule_text(test.rule).name;
        EXPECT_FLOAT_EQ(centre.y, test.centre.y) << rule_text(test.rule).name;
    }
}

TEST(WardenFigure, EachDrawsAroundItsCentreAndFadesToNothing) {
    // Spreads the figures 130 units apart in one row: warden 0 stands at -390 and warden 6 at 390.
    auto centre = [](int warden) { return Vec2{-390.0f + 130.0f * static_cast<float>(warden), 0.0f}; };
    auto figures = [&](float alpha) {
        return picture([&](Pen& pen) {
            for (int warden = 0; warden < WARDEN_COUNT; ++warden)
                draw_warden_figure(pen, warden, centre(warden), 40.0f, 1.7f, 0.5f, alpha);
        });
    };
    const auto shown = figures(1.0f);
    for (int warden = 0; warden < WARDEN_COUNT; ++warden) {
        const Vec2 c = centre(warden);
        EXPECT_GT(count_near(shown, c - Vec2{10, 10}, c + Vec2{10, 10}, lighten(warden_colour(warden), 0.55f), 60), 0)
            << warden_info(warden).name;
    }
    // Nothing reaches further than about three sizes from the centres.
    EXPECT_EQ(count_lit(shown, {-480, -360}, {479, -125}), 0);
    // Three sizes of 40 are 120 units, so the bands checked above and below start at 125. Together
    // they prove no figure strays vertically.
    EXPECT_EQ(count_lit(shown, {-480, 125}, {479, 359}), 0);
    // count_lit looks at alpha as well, so at alpha 0 even a black stroke would fail this check.
    EXPECT_EQ(count_lit(figures(0.0f), {-480, -360}, {479, 359}), 0);
}

TEST(Backdrop, CoversTheWholeVisibleAreaOfAWideTarget) {
    // A 16:9 target shows more to the sides than the 4:3 design area. The frame is drawn directly
    // because picture has a fixed size, and the corners are read by raw pixel index because at
    // would scale for that fixed size.
    const auto image = testing::draw_frame(1920, 1080, [](Pen& pen) { backdrop(pen, 3.0f, MENU_VIOLET, 0.5f); });
    for (auto [x, y] : {std::pair{0u, 0u}, {1919u, 0u}, {0u, 1079u}, {1919u, 1079u}})
        EXPECT_EQ(testing::pixel(image, x, y)[3], 255) << x << ", " << y;
}

TEST(Soul, HitboxDotIsDrawnOverABullet) {
    Battle battle = quiet_battle(0);
    // The bullet is centred on the soul and far larger than the dot, so it would cover the dot if
    // it were drawn later.
    battle.bullets.push_back(round_bullet(battle.soul, 20.0f));
    const auto image = fight_picture(battle);
    const Vec2 from = battle.soul - Vec2{1, 1};
    const Vec2 to = battle.soul + Vec2{1, 1};
    // Each pixel of the box has to be the dot's colour; a count above 0 would let a partly covered
    // dot pass.
    EXPECT_EQ(count_near(image, from, to, HITBOX, 3), testing::area(from, to));
}

TEST(Soul, IsNotDrawnOnceLostButStaysAfterTheSongEnds) {
    Battle battle = quiet_battle(0);
    battle.outcome = Outcome::Won;
    EXPECT_GT(count_near(fight_picture(battle), battle.soul - Vec2{1, 1}, battle.soul + Vec2{1, 1}, HITBOX, 3), 0);
    battle.outcome = Outcome::Lost;
    const auto lost = fight_picture(battle);
    // The box is much larger and the tolerance wider than in the check for a won fight, so that a
    // faded or displaced dot is noticed too.
    EXPECT_EQ(count_near(lost, battle.soul - Vec2{20, 20}, battle.soul + Vec2{20, 20}, HITBOX, 30), 0);
    EXPECT_LT(brightness(lost, battle.soul - Vec2{3, 3}, battle.soul + Vec2{3, 3}), 150.0);
}

TEST(Bullets, GrazedRoundsAreHollowAndWarningsHaveNoCore) {
    Battle battle = quiet_battle(0);
    // Four bullets in one picture, a pair to each row: a grazed round beside a fresh one, then a
    // box still in its warning beside a live one. The left one of each pair must lack the bright
    // core.
    Bullet grazed = round_bullet({-200, -40}, 20.0f);
    grazed.grazed = true;
    battle.bullets.push_back(grazed);
    battle.bullets.push_back(round_bullet({200, -40}, 20.0f));
    battle.bullets.push_back(box_bullet({-200, 80}, {30, 30}, 0.5f));
    battle.bullets.push_back(box_bullet({200, 80}, {30, 30}, 0.0f));
    const auto image = fight_picture(battle);
    const Vec2 r{3, 3};
    // A box 6 units wide spans 8 pixels, or 9 with both ends included, so it holds 81 pixels at
    // each of the bullets as well as at the origin. One area therefore serves for all four.
    const int core = testing::area(-r, r);
    EXPECT_EQ(count_near(image, Vec2{200, -40} - r, Vec2{200, -40} + r, CORE, 12), core);  // solid: white-hot core
    EXPECT_EQ(count_near(image, Vec2{-200, -40} - r, Vec2{-200, -40} + r, CORE, 60), 0);
    EXPECT_LT(brightness(image, Vec2{-200, -40} - r, Vec2{-200, -40} + r), 300.0);  // hollow: a dim inside
    // ...but its rim is drawn in the group's colour.
    EXPECT_GT(count_near(image, {-221, -42}, {-219, -38}, rgb(255, 120, 170), 40), 0);
    EXPECT_EQ(count_near(image, Vec2{200, 80} - r, Vec2{200, 80} + r, CORE, 12), core);
    EXPECT_EQ(count_near(image, Vec2{-200, 80} - r, Vec2{-200, 80} + r, CORE, 60), 0);
}

TEST(Arena, RailsAreDrawnOnTheirLanes) {
    const Battle battle = quiet_battle(1);  // five rails over a half-width of 320
    const auto image = fight_picture(battle);
    // Five lanes over a width of 640 are 128 units apart, which puts the outer four at these
    // positions.
    for (float x : {-256.0f, -128.0f, 128.0f, 256.0f}) {
        // Half a lane towards the middle, for example -192 for the rail at -256. Stepping outwards
        // instead would land on the arena's border at -320 and compare the rail with that.
        const float between = x < 0.0f ? x + 64.0f : x - 64.0f;
        EXPECT_GT(brightness(image, {x, -100}, {x, -100}), brightness(image, {between, -100}, {between, -100}) + 30)
            << "rail at " << x;
    }
}

TEST(Arena, CellsFormACheckerboardWithGaps) {
    const Battle battle = quiet_battle(3);  // 5 x 5 cells of 103.2 units over 258 x 258
    const auto image = fight_picture(battle);
    // Five cells of 103.2 fill the 516 units, so column 1 runs from -154.8 to -51.6 and column 2
    // from there to 51.6. The three samples share one y range within row 1 and differ in x alone:
    // inside column 1, across the line at -51.6, and inside column 2.
    const double even_cell = brightness(image, {-66, -106}, {-62, -100});  // row 1, column 1
    const double gap = brightness(image, {-53, -106}, {-50, -100});
    const double odd_cell = brightness(image, {-42, -106}, {-38, -100});  // row 1, column 2
    EXPECT_GT(even_cell, odd_cell + 8);
    EXPECT_GT(odd_cell, gap + 4);
}

TEST(Arena, BorderFlashesInTheNextRulesColourBeforeAChange) {
    Battle battle = quiet_battle(COMPOSER);
    battle.phase = 1;
    // Size and target are set together so the arena is at rest in the shape of the rails rule.
    // This comes before the motion and the sample point, which are both computed from the size.
    battle.arena.size = battle.arena.target = rule_arena(Rule::Rails);
    battle.motion = Motion::for_rule(Rule::Rails, battle.arena.size, battle.soul);
    // The middle of the top border, where the colour is read in both pictures.
    const Vec2 top{0, -battle.arena.size.y};

    battle.elapsed = 50.0f * battle.seconds_per_beat();  // mid-phase: the border is the rule's own green
    // Makes sure the battle really is in the state the picture is meant to show; otherwise the
    // colour check below would prove nothing.
    ASSERT_FALSE(battle.warning());
    const auto calm = at(fight_picture(battle), top);
    // Pixel channels are ordered red, green, blue, so this compares green with blue. Comparing the
    // two avoids tying the test to the exact brightness of the border.
    EXPECT_GT(calm[1], calm[2]);

    // The change falls on beat 64, so 61.5 is already within the warning while the rails rule
    // still holds.
    battle.elapsed = 61.5f * battle.seconds_per_beat();  // 2.5 beats before COAST takes over
    ASSERT_EQ(battle.warning(), Rule::Coast);
    const auto warned = at(fight_picture(battle), top);
    EXPECT_GT(warned[2], warned[1]);  // Drift's blue
}

}  // namespace
}  // namespace velorinth
