// The fight HUD on the headless canvas.
#include <gtest/gtest.h>

#include <numbers>

#include "draw/hud.hpp"
#include "draw/palette.hpp"
#include "picture.hpp"

namespace velorinth {
namespace {

using testing::area;
using testing::count_lit;
using testing::count_near;
using testing::picture;

// The HUD's anchors on a 960 x 720 view: left, top and bottom.
constexpr float L = -456.0f;
// The origin is mid-view and y grows downwards, so the view runs from -480 to 480 across and -360
// to 360 down. L is thus 24 units inside the left edge, T is 18 below the top and B is 30 above
// the bottom.
constexpr float T = -342.0f;
constexpr float B = 330.0f;

Battle battle_of(int warden, Gifts gifts = {}) {
    return Battle::create(warden, Difficulty::Normal, gifts, {});
}

// Paints the canvas black first, so translucent HUD parts blend to colours the tests can work out.
// The battle is not advanced here: the picture shows just the fields a test has set by hand.
canvas::headless::Image hud_picture(const Battle& battle, float clock = 0.0f) {
    return picture([&](Pen& pen) {
        pen.screen(rgb(0, 0, 0));
        draw_hud(pen, battle, clock);
    });
}

// Where a graze line drawn at y would show its text.
int gold_graze_pixels(const canvas::headless::Image& image, float y) {
    return count_near(image, {L, y}, {L + 110, y + 16}, GLOW_GOLD, 30);
}
int muted_graze_pixels(const canvas::headless::Image& image, float y) {
    return count_near(image, {L, y}, {L + 110, y + 16}, MUTED, 30);
}

TEST(Hud, GrazeLineTurnsGoldAtTheGoalNotPastIt) {
    Battle battle = battle_of(TESS);  // goal 20
    // One short of the goal and then exactly on it, so a comparison with > in place of >= would
    // fail. Both colours are counted each time, which rules out a line that is missing or drawn
    // twice.
    battle.grazes = 19;
    const auto short_of = hud_picture(battle);
    EXPECT_EQ(gold_graze_pixels(short_of, T + 30), 0);
    EXPECT_GT(muted_graze_pixels(short_of, T + 30), 20);
    battle.grazes = 20;
    const auto reached = hud_picture(battle);
    EXPECT_GT(gold_graze_pixels(reached, T + 30), 20);
    EXPECT_EQ(muted_graze_pixels(reached, T + 30), 0);
}

TEST(Hud, ResonanceBarOnlyWithPulseOrShield) {
    struct Case {
        Gifts gifts;
        bool bar;
    };
    for (const Case& test : {Case{{}, false}, Case{{Gift::Reach, Gift::Tide, Gift::Shard}, false},
                             Case{{Gift::Pulse}, true}, Case{{Gift::Shield}, true}}) {
        Battle battle = battle_of(0, test.gifts);
        // A half-full bar shows both of its parts at once: the fill is sampled from L + 4 to L +
        // 70 and the bare track from L + 90 to L + 150, leaving the boundary between them out.
        battle.resonance = 0.5f;
        const auto image = hud_picture(battle);
        // The graze line makes room for the bar: it stands 32 units lower when there is one, at y
        // -280 instead of -312.
        const float graze_y = test.bar ? T + 62 : T + 30;
        EXPECT_EQ(count_near(image, {L + 4, T + 50}, {L + 70, T + 54}, GLOW_GOLD, 4) > 0, test.bar);
        // Blending over black leaves colour times alpha, so a channel of 0.5 at alpha 0.4 would
        // show as 0.2. This relies on the black fill in hud_picture.
        const Rgba track_over_black{TRACK.r * TRACK.a, TRACK.g * TRACK.a, TRACK.b * TRACK.a, 1.0f};
        EXPECT_EQ(count_near(image, {L + 90, T + 50}, {L + 150, T + 54}, track_over_black, 4) > 0, test.bar);
        EXPECT_GT(muted_graze_pixels(image, graze_y), 20) << test.bar;
    }
}

TEST(Hud, ReadyLabelNamesPulseBeforeShield) {
    const Vec2 from{L + 170, T + 43};
    const Vec2 to{L + 330, T + 57};
    struct Case {
        Gifts gifts;
        float resonance;
        bool label;
    };
    // The label needs a full resonance of 1; at 0.99 it is still absent, with one gift or with
    // both.
    for (const Case& test : {Case{{Gift::Pulse}, 0.99f, false}, Case{{Gift::Pulse, Gift::Shield}, 0.99f, false},
                             Case{{Gift::Pulse}, 1.0f, true}, Case{{Gift::Shield}, 1.0f, true}}) {
        Battle battle = battle_of(0, test.gifts);
        battle.resonance = test.resonance;
        EXPECT_EQ(count_near(hud_picture(battle), from, to, GLOW_GOLD, 30) > 20, test.label);
    }
    // "PULSE READY  [X / SHIFT]" is much longer than "SHIELD UP".
    Battle pulse = battle_of(0, {Gift::Pulse, Gift::Shield});
    pulse.resonance = 1.0f;
    Battle shield = battle_of(0, {Gift::Shield});
    shield.resonance = 1.0f;
    // The tail box starts 100 units further right than the label box. The longer text reaches into
    // it and the shorter one ends before it, so the pixel count tells which label was drawn
    // without reading letters.
    const Vec2 tail_from{L + 270, T + 43};
    EXPECT_GT(count_near(hud_picture(pulse), tail_from, to, GLOW_GOLD, 30), 20);
    EXPECT_EQ(count_near(hud_picture(shield), tail_from, to, GLOW_GOLD, 30), 0);
}

// Shards stand 26 units apart, so shard 0 is centred at (-446, -330) and shard 3 at (-368, -330).
Vec2 shard_centre(int j) {
    return {L + 10 + 26.0f * static_cast<float>(j), T + 12};
}

TEST(Hud, ShardsFullThenEmptyAndTheLastOneBeats) {
    Battle battle = battle_of(0, {Gift::Shard});  // four shards
    battle.hp = 2;
    const auto image = hud_picture(battle);
    for (int j = 0; j < 4; ++j) {
        const Vec2 c = shard_centre(j);
        EXPECT_EQ(count_near(image, c - Vec2{2, 2}, c + Vec2{2, 2}, CURSOR, 3) > 0, j < 2) << j;
        EXPECT_GT(count_lit(image, c - Vec2{2, 2}, c + Vec2{2, 2}), 0) << j;
    }
    // The slot after the fourth shard must stay free of the shard colour; the wide tolerance of 60
    // also catches a faint one.
    EXPECT_EQ(count_near(image, shard_centre(4) - Vec2{2, 2}, shard_centre(4) + Vec2{2, 2}, CURSOR, 60), 0);

    battle.hp = 0;
    // Both corners share one y, so the box is a single row of pixels running through all four
    // centres.
    EXPECT_EQ(count_near(hud_picture(battle), shard_centre(0), shard_centre(3), CURSOR, 3), 0);

    // One shard left: its marker swells to radius 11 when |sin 8t| = 1.
    battle.hp = 1;
    // Ten units above the centre lies inside the swollen radius of 11 but outside the marker at
    // rest. The box has equal corners and covers one pixel, so the count is 0 or 1.
    const Vec2 near_top = shard_centre(0) + Vec2{0, -10};
    // At t = pi/16 the angle 8t is pi/2, where the sine is 1; at clock 0 it is 0 and the marker is
    // at rest.
    const float swell = std::numbers::pi_v<float> / 16.0f;
    EXPECT_EQ(count_near(hud_picture(battle, 0.0f), near_top, near_top, CURSOR, 30), 0);
    EXPECT_EQ(count_near(hud_picture(battle, swell), near_top, near_top, CURSOR, 30), 1);
    battle.hp = 2;
    EXPECT_EQ(count_near(hud_picture(battle, swell), near_top, near_top, CURSOR, 30), 0);
}

TEST(Hud, PhaseTicksOnTheProgressBar) {
    const Rgba ahead = rgb(80, 76, 120);
    // Requires the whole box to match, not just some pixels, so a tick that is shifted or partly
    // painted over counts as absent.
    auto tick_at = [&](const canvas::headless::Image& image, float x) {
        return count_near(image, {x - 1, B + 2}, {x + 1, B + 4}, ahead, 3) == area({x - 1, B + 2}, {x + 1, B + 4});
    };
    const auto lumen = hud_picture(battle_of(LUMEN));
    EXPECT_TRUE(tick_at(lumen, -60));
    EXPECT_TRUE(tick_at(lumen, 60));
    EXPECT_FALSE(tick_at(lumen, -120));
    const auto composer = hud_picture(battle_of(COMPOSER));
    for (float x : {-120.0f, -60.0f, 0.0f, 60.0f, 120.0f})
        EXPECT_TRUE(tick_at(composer, x)) << x;

    // A reached tick takes the warden's colour; the fill runs under it.
    Battle later = battle_of(LUMEN);
    later.phase = 1;
    // Elapsed time is in seconds, so beats are converted first. The phase is set separately
    // because drawing does not derive it for the test.
    later.elapsed = 40.0f * later.seconds_per_beat();
    const auto reached = hud_picture(later);
    EXPECT_FALSE(tick_at(reached, -60));
    EXPECT_TRUE(tick_at(reached, 60));
    EXPECT_GT(count_near(reached, {-170, B + 2}, {-70, B + 4}, lighten(warden_colour(0), 0.1f), 4), 0);
}

TEST(Hud, PhaseBannerOnlyInTheFirstBeatsOfARunningPhase) {
    const Rgba banner = lighten(rule_colour(Rule::Free), 0.3f);
    auto banner_pixels = [&](const Battle& battle) {
        return count_near(hud_picture(battle), {-90, -70}, {90, -28}, banner, 20);
    };
    Battle battle = battle_of(LUMEN);
    // Beat 1 shows the banner and beat 7 does not, yet beat 65 in phase 2 shows it again: the
    // beats that matter are those since the phase began, not since the song did.
    battle.elapsed = 1.0f * battle.seconds_per_beat();
    EXPECT_GT(banner_pixels(battle), 100);
    battle.outcome = Outcome::Won;
    EXPECT_EQ(banner_pixels(battle), 0);
    battle.outcome = Outcome::Fighting;
    battle.elapsed = 7.0f * battle.seconds_per_beat();
    EXPECT_EQ(banner_pixels(battle), 0);
    battle.phase = 2;
    battle.elapsed = 65.0f * battle.seconds_per_beat();
    EXPECT_GT(banner_pixels(battle), 100);
}

TEST(Hud, RuleChangeNoticeBeforeTheComposersNextRule) {
    Battle battle = battle_of(COMPOSER);
    battle.phase = 1;
    // Setting the phase by hand does not change the motion, so the rule that belongs to it is put
    // in place here.
    battle.motion = Motion::for_rule(Rule::Rails, battle.arena.size, battle.soul);
    // Moves the shared battle to the given beat before drawing. The clock stays at 0.26 for both
    // calls, so the beat is the one thing that differs between them.
    auto notice_pixels = [&](float beats) {
        battle.elapsed = beats * battle.seconds_per_beat();
        return count_near(hud_picture(battle, 0.26f), {-180, -338}, {180, -318}, rule_colour(Rule::Coast), 30);
    };
    EXPECT_EQ(notice_pixels(50.0f), 0);
    EXPECT_GT(notice_pixels(61.0f), 100);
}

}  // namespace
}  // namespace velorinth
