// The battle's update order and rules: clock, phases, firing windows, grazes,
// RESONANCE, PULSE, SHIELD, hits and the Composer's rule changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fight/battle.hpp"
#include "fixtures.hpp"

namespace velorinth {
namespace {

using testing::checksum;
using testing::make_sheets;

// Runs single frames or whole battles and checks the state they leave. A test builds a Battle with
// create, feeds inputs and frame times to update, then reads the fields and the events, which hold
// what the latest update produced. Some tests place bullets by hand in the quiet first beats and
// take one tiny step; others run to the win with sturdy gifts. A Battle copies as a value, so a
// copy can be sent ahead and compared with the original.
constexpr float DT = 1.0f / 60.0f;

// Each Shard is worth a hit point in StartingState (Gentle has 6 with none, 8 with two), so with
// 60 of them a soul that does not dodge lives to see the win.
Gifts sturdy(std::initializer_list<Gift> extra = {}) {
    Gifts gifts{extra};
    for (int i = 0; i < 60; ++i)
        gifts.add(Gift::Shard);
    return gifts;
}

std::vector<EventKind> kinds(const Battle& battle) {
    std::vector<EventKind> out;
    for (const Event& e : battle.events)
        out.push_back(e.kind);
    return out;
}

// Leaves the other fields at Bullet's defaults. The tests count on such a bullet keeping its place
// and being live at once; an announced one gets its telegraph set by the test.
Bullet round_at(Vec2 at, float radius) {
    Bullet b;
    b.x = at.x;
    b.y = at.y;
    b.radius = radius;
    return b;
}

// A battle with no bullets of its own in flight: between beats 0 and 2
// nothing fires, so a test can place bullets by hand.
Battle quiet(int warden, Gifts gifts = {}) {
    // The one update moves the clock by 1/60 s, about 0.03 beats in Lumen's fight of 96 beats in
    // 51.43 s, so the tiny steps that follow stay well short of beat 2.
    Battle battle = Battle::create(warden, Difficulty::Normal, gifts, {});
    battle.update({}, DT);
    return battle;
}

TEST(Battle, StartingState) {
    struct Case {
        Difficulty difficulty;
        Gifts gifts;
        std::uint32_t hp;
    };
    const Case cases[] = {
        {Difficulty::Gentle, {Gift::Shard, Gift::Shard}, 8},
        {Difficulty::Fierce, {}, 3},
        {Difficulty::Normal, {Gift::Shard, Gift::Pulse}, 4},
        {Difficulty::Gentle, {}, 6},
    };
    for (const Case& c : cases) {
        const Battle battle = Battle::create(DRIFT, c.difficulty, c.gifts, {});
        EXPECT_EQ(battle.hp, c.hp);
        EXPECT_EQ(battle.max_hp, c.hp);
    }
    const Battle tess = Battle::create(TESS, Difficulty::Normal, {}, {});
    EXPECT_EQ(tess.soul, (Vec2{0.0f, 129.0f}));
    EXPECT_EQ(tess.arena.size, (Vec2{320.0f, 258.0f}));
    EXPECT_EQ(tess.arena.target, tess.arena.size);
    EXPECT_EQ(std::get<RailsMotion>(tess.motion.state).rail, 2);
    const Battle quadra = Battle::create(QUADRA, Difficulty::Normal, {}, {});
    EXPECT_EQ(std::get<CellsMotion>(quadra.motion.state).grid.row, 3);
    EXPECT_EQ(std::get<CellsMotion>(quadra.motion.state).grid.column, 2);
    EXPECT_EQ(Battle::create(COMPOSER, Difficulty::Normal, {}, {}).rule(), Rule::Free);
    EXPECT_EQ(tess.outcome, Outcome::Fighting);
    EXPECT_EQ(tess.resonance, 0.0f);
}

TEST(Battle, GiftQueries) {
    const Battle plain = Battle::create(LUMEN, Difficulty::Normal, {}, {});
    const Battle gifted =
        Battle::create(LUMEN, Difficulty::Normal, {Gift::Reach, Gift::Tide, Gift::Pulse, Gift::Shield}, {});
    EXPECT_EQ(plain.graze_radius(), 34.0f);
    EXPECT_EQ(gifted.graze_radius(), 46.0f);
    EXPECT_EQ(plain.pulse_radius(), 170.0f);
    EXPECT_EQ(gifted.pulse_radius(), 240.0f);
    // A copy, because gifted is const and resonance has to be set by hand. PULSE and SHIELD need
    // both the gift and a resonance of 1.
    Battle full = gifted;
    EXPECT_FALSE(full.can_pulse());
    full.resonance = 1.0f;
    EXPECT_TRUE(full.can_pulse());
    EXPECT_TRUE(full.shielded());
    Battle plain_full = plain;
    plain_full.resonance = 1.0f;
    EXPECT_FALSE(plain_full.can_pulse());
    EXPECT_FALSE(plain_full.shielded());
}

TEST(Battle, RankTable) {
    struct Case {
        std::uint32_t hits, grazes, goal;
        std::string_view rank;
    };
    // The edges of each rank. Without a hit, reaching the goal gives S and missing it A; one hit
    // gives A from half the goal and B below; two hits give B and three C, even with 999 grazes.
    // Half is rounded down: for a goal of 5, 2 grazes are enough and 1 is not.
    const Case cases[] = {
        {0, 30, 30, "S"}, {0, 29, 30, "A"},  {1, 15, 30, "A"},  {1, 14, 30, "B"}, {1, 2, 5, "A"},
        {1, 1, 5, "B"},   {2, 999, 30, "B"}, {3, 999, 30, "C"}, {9, 0, 30, "C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rank_letter(rank_for(c.hits, c.grazes, c.goal)), c.rank);
    Battle battle = Battle::create(QUADRA, Difficulty::Normal, {}, {});
    battle.grazes = 5;
    EXPECT_EQ(rank_letter(battle.rank()), "S");
}

TEST(Battle, WonOnTheFirstUpdateAtBeat96OrAfter) {
    for (int warden : {0, 6}) {
        // A phase lasts 32 beats, so three make 96 and the Composer's six make 192.
        const float total = warden == COMPOSER ? 192.0f : 96.0f;
        Battle battle = Battle::create(warden, Difficulty::Normal, sturdy(), {});
        float beats_before = 0.0f;
        int frames = 0;
        while (battle.outcome == Outcome::Fighting && frames < 20000) {
            // Kept from before the update, so the checks below can pin the win to the first frame
            // that ends at or past the total.
            beats_before = battle.beats();
            battle.update({}, DT);
            ++frames;
        }
        ASSERT_EQ(battle.outcome, Outcome::Won);
        EXPECT_LT(beats_before, total);
        EXPECT_GE(battle.beats(), total);
        EXPECT_EQ(kinds(battle), std::vector<EventKind>{EventKind::Won});
        EXPECT_TRUE(battle.bullets.empty());
        EXPECT_EQ(battle.progress(), 1.0f);
        if (warden == LUMEN) {
            EXPECT_NEAR(battle.elapsed, 51.43f, 0.02f);
        }
        // Once over, nothing changes any more (the events are emptied once).
        battle.update({}, DT);
        EXPECT_TRUE(battle.events.empty());
        const std::uint64_t before = checksum(battle);
        // Moves and presses both buttons, to show that input leaves no trace in a finished battle.
        battle.update({{1, 1}, true, true}, DT);
        EXPECT_EQ(checksum(battle), before);
    }
}

TEST(Battle, FiresNothingInTheFirstTwoAndLastBeatOfAPhase) {
    // Mara fires on every even step at every level, so every open window shows.
    Battle battle = Battle::create(MARA, Difficulty::Normal, sturdy(), {});
    int fired_frames = 0;
    while (battle.outcome == Outcome::Fighting) {
        const std::size_t before = battle.bullets.size();
        battle.update({}, DT);
        // Beats since the phase began: beat 33.5 in phase 1 gives 1.5, still inside the two quiet
        // beats.
        const float in_phase = battle.beats() - 32.0f * static_cast<float>(battle.phase);
        if (battle.outcome != Outcome::Fighting) break;
        if (in_phase < 2.0f || in_phase > 31.0f) {
            EXPECT_LE(battle.bullets.size(), before) << battle.beats();
        } else if (battle.bullets.size() > before) {
            ++fired_frames;
        }
    }
    // Guards the test itself, since a battle that fired nothing at all would pass the checks
    // above.
    EXPECT_GT(fired_frames, 100);
}

TEST(Battle, AFrameSpanningSeveralStepsFiresThemAllInOrder) {
    // One step is a quarter of a beat at 92 beats a minute, about 0.163 s.
    const float step_seconds = 60.0f / 92.0f / 4.0f;
    Battle battle = Battle::create(MARA, Difficulty::Normal, sturdy(), {});
    // Up to step 39 (beat 9.75..10) in small frames, then one frame across steps 40..43.
    while (battle.beats() < 9.8f)
        battle.update({}, DT);
    // next_step is the first step not yet fired. Beat 9.8 is step 39.2, so 39 is done and 40 is
    // next; four steps further the clock stands a little past 43, which leaves 44.
    ASSERT_EQ(battle.next_step, 40);
    battle.bullets.clear();
    battle.update({}, 4.0f * step_seconds);
    ASSERT_EQ(battle.next_step, 44);
    // Steps 40 and 42 each fire two spiral shots at ±(step × 0.31) (negated: step AND 32).
    ASSERT_EQ(battle.bullets.size(), 4u);
    const float expected[] = {-40 * 0.31f, -40 * 0.31f + std::numbers::pi_v<float>, -42 * 0.31f,
                              -42 * 0.31f + std::numbers::pi_v<float>};
    for (int i = 0; i < 4; ++i) {
        const Bullet& b = battle.bullets[static_cast<std::size_t>(i)];
        // atan2 answers between -π and π, while the expected angles lie beyond that. remainder
        // takes out the whole turns: -12.4 is the same direction as about 0.17.
        EXPECT_NEAR(std::remainder(std::atan2(b.vy, b.vx) - expected[i], 2 * std::numbers::pi_v<float>), 0.0f, 1e-4f);
    }
}

TEST(Battle, TwoTouchingBulletsCostOneHitPoint) {
    Battle battle = quiet(0);
    const std::uint32_t hp = battle.hp;
    battle.bullets.push_back(round_at(battle.soul, 5.0f));
    battle.bullets.push_back(round_at(battle.soul + Vec2{3.0f, 0.0f}, 5.0f));
    Bullet far = round_at(battle.soul + Vec2{0.0f, -150.0f}, 5.0f);
    battle.bullets.push_back(far);
    battle.update({}, 0.001f);
    EXPECT_EQ(battle.hp, hp - 1);
    EXPECT_EQ(battle.hits, 1u);
    // Exactly 1.8 and not 1.799: the immunity given in a frame is not shortened by that frame's
    // own time.
    EXPECT_EQ(battle.invulnerable, 1.8f);
    // Both were within 90 and are gone; the far one stays.
    ASSERT_EQ(battle.bullets.size(), 1u);
    EXPECT_NEAR(battle.bullets[0].y, far.y, 1e-3f);
    const auto events = kinds(battle);
    EXPECT_EQ(std::count(events.begin(), events.end(), EventKind::Hit), 1);
    // Immune: another touching bullet costs nothing for 1.8 s.
    battle.bullets.push_back(round_at(battle.soul, 5.0f));
    battle.update({}, 0.001f);
    EXPECT_EQ(battle.hp, hp - 1);
}

TEST(Battle, LosingTheLastHitPointEndsTheFight) {
    Battle battle = quiet(0);
    battle.hp = 1;
    battle.bullets.push_back(round_at(battle.soul, 5.0f));
    battle.update({}, 0.001f);
    EXPECT_EQ(battle.hp, 0u);
    EXPECT_EQ(battle.outcome, Outcome::Lost);
    EXPECT_EQ(kinds(battle).back(), EventKind::Lost);
    battle.update({}, DT);
    EXPECT_TRUE(battle.events.empty());
}

TEST(Battle, ShieldWithFullResonanceAbsorbsAHit) {
    Battle battle = quiet(0, {Gift::Shield});
    const std::uint32_t hp = battle.hp;
    battle.resonance = 1.0f;
    battle.bullets.push_back(round_at(battle.soul, 5.0f));
    // At 80 from the soul this bullet touches nothing. It has to vanish all the same, because an
    // absorbed hit clears the space around the soul just as a paid one does.
    battle.bullets.push_back(round_at(battle.soul + Vec2{80.0f, 0.0f}, 3.0f));
    battle.update({}, 0.001f);
    EXPECT_EQ(battle.hp, hp);
    EXPECT_EQ(battle.hits, 0u);
    // The shield costs the whole resonance, but the hit is not counted and so does not lower the
    // rank.
    EXPECT_EQ(battle.resonance, 0.0f);
    EXPECT_EQ(battle.invulnerable, 1.8f);
    EXPECT_TRUE(battle.bullets.empty());
    const auto events = kinds(battle);
    EXPECT_EQ(events.back(), EventKind::Shielded);
    EXPECT_EQ(std::count(events.begin(), events.end(), EventKind::Hit), 0);

    // Without full resonance the shield does nothing.
    Battle drained = quiet(0, {Gift::Shield});
    drained.bullets.push_back(round_at(drained.soul, 5.0f));
    drained.update({}, 0.001f);
    EXPECT_EQ(drained.hp, hp - 1);
}

TEST(Battle, PulseNeedsFullResonanceAndGrazesCountFirst) {
    // At 0.99 with nothing to graze: no pulse.
    Battle short_of = quiet(0, {Gift::Pulse});
    short_of.resonance = 0.99f;
    // At 100 it is out of graze reach but well within the pulse's 170, so its survival shows that
    // no pulse went off.
    short_of.bullets.push_back(round_at(short_of.soul + Vec2{0.0f, -100.0f}, 5.0f));
    short_of.update({{}, false, true}, 0.001f);
    EXPECT_EQ(short_of.bullets.size(), 1u);
    EXPECT_TRUE(kinds(short_of).empty());
    EXPECT_GT(short_of.resonance, 0.99f);

    // The same frame's graze fills it first, then the pulse clears the bullets.
    Battle filled = quiet(0, {Gift::Pulse});
    filled.resonance = 0.99f;
    filled.bullets.push_back(round_at(filled.soul + Vec2{0.0f, -30.0f}, 5.0f));   // grazed
    filled.bullets.push_back(round_at(filled.soul + Vec2{0.0f, -170.0f}, 5.0f));  // inside 170 + 5
    filled.bullets.push_back(round_at(filled.soul + Vec2{0.0f, -176.0f}, 5.0f));  // outside
    Bullet announced = round_at(filled.soul + Vec2{0.0f, -100.0f}, 5.0f);
    announced.telegraph = 1.0f;
    filled.bullets.push_back(announced);  // announced bullets survive a pulse
    filled.update({{}, false, true}, 0.001f);
    // The order is the rule: the graze fills resonance from 0.99, the full gauge is reported, and
    // only then is the button looked at. A press in the very frame that fills it therefore works.
    EXPECT_EQ(kinds(filled), (std::vector<EventKind>{EventKind::Graze, EventKind::Resonant, EventKind::Pulse}));
    EXPECT_EQ(filled.resonance, 0.0f);
    EXPECT_EQ(filled.events.back().radius, 170.0f);
    // The bullet at 176 lies just past the edge of 175 and stays, as does the announced one, which
    // comes second because the survivors keep their order.
    ASSERT_EQ(filled.bullets.size(), 2u);
    EXPECT_GT(filled.bullets[1].telegraph, 0.0f);

    // Without the gift, full resonance and the button do nothing.
    Battle giftless = quiet(0);
    giftless.resonance = 1.0f;
    giftless.update({{}, false, true}, 0.001f);
    EXPECT_EQ(giftless.resonance, 1.0f);
}

TEST(Battle, GrazesFillResonanceFasterWithTide) {
    for (bool tide : {false, true}) {
        Battle battle = quiet(0, tide ? Gifts{Gift::Tide} : Gifts{});
        battle.bullets.push_back(round_at(battle.soul + Vec2{30.0f, 0.0f}, 5.0f));
        battle.bullets.push_back(round_at(battle.soul + Vec2{-30.0f, 0.0f}, 5.0f));
        const float before = battle.resonance;
        // A step of 0 s keeps out the resonance that grows with time, so the difference is the two
        // grazes alone: 2 × 0.035 = 0.07, or 0.105 with Tide.
        battle.update({}, 0.0f);
        const float m = tide ? 1.5f : 1.0f;
        EXPECT_EQ(battle.grazes, 2u);
        EXPECT_FLOAT_EQ(battle.resonance - before, 2 * 0.035f * m);
        ASSERT_EQ(battle.events.size(), 2u);
        EXPECT_EQ(battle.events[0].position, battle.soul + Vec2(30.0f, 0.0f));
    }
}

TEST(Battle, ComposerWarnsAtBeat28ShiftsAt32AndEasesTheArena) {
    Battle battle = Battle::create(COMPOSER, Difficulty::Normal, sturdy(), {});
    int warnings_in_phase = 0;
    int shifts = 0;
    int phase = 0;
    while (battle.outcome == Outcome::Fighting) {
        const float beat_before = battle.beats();
        battle.update({}, DT);
        const float beat = battle.beats();
        if (battle.phase != phase) {
            // phase still holds the old number here: the phase just left must have warned exactly
            // once before the count starts again.
            EXPECT_EQ(warnings_in_phase, 1) << phase;
            warnings_in_phase = 0;
            phase = battle.phase;
        }
        for (const Event& e : battle.events) {
            if (e.kind == EventKind::RuleWarning) {
                ++warnings_in_phase;
                // A warning names the rule to come, hence phase + 1. The sixth phase has no
                // successor, so warning() is empty there.
                EXPECT_EQ(e.rule, COMPOSER_RULES[static_cast<std::size_t>(battle.phase + 1)]);
                const float in_phase = beat - 32.0f * static_cast<float>(battle.phase);
                EXPECT_GE(in_phase, 28.0f);
                EXPECT_LT(beat_before - 32.0f * static_cast<float>(battle.phase), 28.0f);
                EXPECT_EQ(battle.warning(), e.rule);
            }
            if (e.kind == EventKind::RuleShift) {
                ++shifts;
                const Rule rule = COMPOSER_RULES[static_cast<std::size_t>(battle.phase)];
                EXPECT_EQ(e.rule, rule);
                EXPECT_EQ(battle.rule(), rule);
                EXPECT_TRUE(battle.bullets.empty());
                // At least 0.8, not exactly, because a longer immunity from a recent hit may still
                // be running.
                EXPECT_GE(battle.invulnerable, 0.8f);
                EXPECT_EQ(battle.arena.target, rule_arena(rule));
                EXPECT_LT(beat_before, 32.0f * static_cast<float>(battle.phase));
                // The next frame covers 5 % of the remaining difference.
                Battle next = battle;
                next.update({}, DT);
                const Vec2 expected = battle.arena.size + (rule_arena(rule) - battle.arena.size) * 0.05f;
                EXPECT_FLOAT_EQ(next.arena.size.x, expected.x);
                EXPECT_FLOAT_EQ(next.arena.size.y, expected.y);
            }
        }
        if (battle.phase == 5) {
            EXPECT_FALSE(battle.warning().has_value());
        }
    }
    EXPECT_EQ(shifts, 5);
    EXPECT_EQ(battle.outcome, Outcome::Won);
}

// rule_holds_for must agree with what the updates then do, frame by frame,
// across the Composer's rule changes, a same-rule phase change and the win.
TEST(Battle, RuleHoldsForAgreesWithTheUpdatesThatFollow) {
    for (int warden : {COMPOSER, 2}) {
        Battle battle = Battle::create(warden, Difficulty::Normal, sturdy(), {});
        int changes_seen = 0;
        while (battle.outcome == Outcome::Fighting) {
            for (int frames : {1, 6}) {
                // The copy plays the coming frames for real, and held becomes the answer
                // rule_holds_for has to predict. A fight that ends on the way counts as held, so
                // the win is not taken for a rule change.
                Battle ahead = battle;
                bool held = true;
                for (int i = 0; i < frames; ++i) {
                    ahead.update({}, DT);
                    held = held && (ahead.outcome != Outcome::Fighting || ahead.rule() == battle.rule());
                }
                EXPECT_EQ(battle.rule_holds_for(frames, DT), held) << warden << " at beat " << battle.beats();
                changes_seen += held ? 0 : 1;
            }
            battle.update({}, DT);
        }
        // Six frames before each change and one frame before it.
        EXPECT_EQ(changes_seen, warden == COMPOSER ? 5 * 7 : 0);
    }
}

// A frame time that is not a number must not poison the clock: it counts as
// no time at all, and the fight goes on to its end as if it had been 0.
TEST(Battle, AFrameTimeThatIsNotAFiniteNumberCountsAsNone) {
    const std::vector<Sheet> sheets = make_sheets(3);
    Battle broken = Battle::create(DRIFT, Difficulty::Normal, sturdy(), sheets);
    Battle zero = broken;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int frame = 0; broken.outcome == Outcome::Fighting && frame < 10000; ++frame) {
        // Frame 250 gets not-a-number, 750 plus infinity and 1250 minus infinity. The ordinary
        // frames in between would carry any damage to the clock onwards, where the checksums would
        // show it.
        const bool glitch = frame % 500 == 250;
        broken.update({{0.3f, -0.2f}}, glitch ? bad[(frame / 500) % 3] : DT);
        zero.update({{0.3f, -0.2f}}, glitch ? 0.0f : DT);
        ASSERT_TRUE(std::isfinite(broken.elapsed)) << frame;
        ASSERT_EQ(checksum(broken), checksum(zero)) << frame;
    }
    EXPECT_EQ(broken.outcome, Outcome::Won);
    EXPECT_TRUE(broken.rule_holds_for(6, std::numeric_limits<float>::quiet_NaN()));
}

TEST(Battle, RailsRideAtTheBottomOfTheCurrentArenaAfterAShift) {
    Battle battle = Battle::create(COMPOSER, Difficulty::Normal, sturdy(), {});
    while (battle.phase < 1)
        battle.update({}, DT);
    EXPECT_EQ(battle.rule(), Rule::Rails);
    // In 240 frames at 5 % each, less than a hundred-thousandth of the arena's gap is left. The
    // bottom is read from the present size, so the rail has to follow the arena and not a fixed
    // height.
    for (int i = 0; i < 240; ++i)
        battle.update({}, DT);
    EXPECT_NEAR(battle.soul.y, battle.arena.size.y - 33.0f, 0.5f);
}

TEST(Battle, TrailKeepsTheLast14PositionsNewestFirst) {
    Battle battle = Battle::create(LUMEN, Difficulty::Normal, {}, {});
    for (int i = 0; i < 20; ++i) {
        battle.update({{1.0f, 0.0f}}, DT);
        // The trail grows by one a frame up to 14. Its first entry equals the soul, so the
        // position is recorded after the frame's movement.
        EXPECT_EQ(battle.trail_positions().size(), std::min<std::size_t>(i + 1, 14));
        EXPECT_EQ(battle.trail_positions()[0], battle.soul);
    }
    EXPECT_LT(battle.trail_positions()[13].x, battle.trail_positions()[0].x);
}

TEST(Battle, ProgressAndWarningOutsideTheComposer) {
    Battle battle = Battle::create(TESS, Difficulty::Normal, sturdy(), {});
    // Past beat 28, where the Composer would announce a change of rule.
    while (battle.beats() < 30.0f)
        battle.update({}, DT);
    EXPECT_FALSE(battle.warning().has_value());  // Tess keeps RAILS
    EXPECT_NEAR(battle.progress(), battle.beats() / 96.0f, 1e-6f);
}

TEST(Battle, SameInputsGiveBitIdenticalBattlesAndCopiesReplayExactly) {
    const std::vector<Sheet> sheets = make_sheets(3);
    std::uint32_t grazes = 0;
    for (int warden = 0; warden < COMPOSER; ++warden) {
        Battle a = Battle::create(warden, Difficulty::Fierce, sturdy({Gift::Pulse}), sheets);
        Battle b = Battle::create(warden, Difficulty::Fierce, sturdy({Gift::Pulse}), sheets);
        Battle copy;
        for (int i = 0; i < 1500; ++i) {
            // Varied but repeatable, as it depends on the frame number alone. The pulse button is
            // down on frames 0, 300, 600, 900 and 1200.
            const BattleInput input{{std::sin(i * 0.07f), std::cos(i * 0.05f)}, i % 100 < 50, i % 300 == 0};
            a.update(input, DT);
            b.update(input, DT);
            ASSERT_EQ(checksum(a), checksum(b)) << warden << " " << i;
            // Taken after frame 700's update, so the copy joins in from frame 701 with the same
            // input. If it shared changing state with its source, that state would advance twice a
            // frame and the checksums would part.
            if (i == 700) copy = a;
            if (i > 700) {
                copy.update(input, DT);
                ASSERT_EQ(checksum(copy), checksum(a));
            }
        }
        grazes += a.grazes;
    }
    // Guards the comparison: battles in which no bullet came near the soul would agree without
    // proving much.
    EXPECT_GT(grazes, 0u);
}

}  // namespace
}  // namespace velorinth
