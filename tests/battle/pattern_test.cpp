// Bullets, their loops, the walks, the strike patterns and the grooves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "fight/battle.hpp"
#include "fight/pattern.hpp"

namespace velorinth {
namespace {

// Builds the context the way a fight would see it: the warden's own rule, arena and tempo, with
// one point halfway down from the centre used both to start the motion and as the position handed
// to fire_context_for. For LUMEN, whose arena is {390, 250}, that point is {0, 125}.
FireContext context_for(int warden, Difficulty difficulty = Difficulty::Normal) {
    const Warden& info = warden_info(warden);
    const Motion motion = Motion::for_rule(info.rule, info.arena, {0.0f, info.arena.y * 0.5f});
    return fire_context_for(motion, info.arena, {0.0f, info.arena.y * 0.5f}, difficulty, info.tempo);
}

// Sets only place and size. The tests below rely on the remaining defaults giving a round,
// motionless bullet that is active at once, so a changed default in Bullet would show up here.
Bullet round_at(float x, float y, float radius) {
    Bullet b;
    b.x = x;
    b.y = y;
    b.radius = radius;
    return b;
}

TEST(Pattern, OpenLaneWalksForFiveAndThreeLanes) {
    // Both rows come from the same moves, clamped to the lanes there are. On the step to beat 4
    // the five-lane walk goes from 3 to 4, while the three-lane walk is already at its edge and
    // stays on 2; both then step back by one.
    const std::int32_t five[] = {2, 1, 2, 3, 4, 3, 3, 3, 3, 2, 3, 2};
    const std::int32_t three[] = {1, 0, 1, 2, 2, 1, 1, 1, 1, 0, 1, 0};
    for (int beat = 0; beat < 12; ++beat) {
        EXPECT_EQ(open_lane(beat * 4, 5), five[beat]) << beat;
        EXPECT_EQ(open_lane(beat * 4, 3), three[beat]) << beat;
        // The lane holds for the whole beat.
        EXPECT_EQ(open_lane(beat * 4 + 3, 5), five[beat]) << beat;
    }
    // Far steps walk at most 512 beats and never leave the lanes.
    EXPECT_EQ(open_lane(512 * 4, 5), open_lane(100000, 5));
    // Covers 150 beat changes. The open lane may move by one at most, so a player standing in it
    // can always reach the next one.
    for (int step = 0; step < 600; step += 4) {
        EXPECT_LE(std::abs(open_lane(step + 4, 5) - open_lane(step, 5)), 1);
    }
}

TEST(Pattern, GapStartWalksForBothWidths) {
    // The second argument is 12 minus the gap's width, so 8 belongs to a gap of four rows and 9 to
    // a gap of three. The first eight waves happen to agree for both.
    const std::int32_t gaps[] = {4, 2, 0, 0, 0, 2, 4, 3};
    for (int wave = 0; wave < 8; ++wave) {
        EXPECT_EQ(gap_start(wave, 8), gaps[wave]) << wave;
        EXPECT_EQ(gap_start(wave, 9), gaps[wave]) << wave;
    }
    // Very late waves must give the same gap as wave 256, just as the open lane settles for far
    // steps.
    EXPECT_EQ(gap_start(256, 9), gap_start(10000, 9));
}

TEST(Pattern, AWallLeavesExactlyItsGapInsideTheRows) {
    const FireContext context = context_for(2);
    for (std::int32_t width : {3, 4}) {
        for (int wave = 0; wave < 300; ++wave) {
            BulletList bullets;
            wall(context, wave, width, 190.0f, bullets);
            // One bullet for each row outside the gap: 9 for a width of three, 8 for a width of
            // four. The later checks on the set of rows need this count to rule out two bullets in
            // one row.
            ASSERT_EQ(bullets.size(), static_cast<std::size_t>(12 - width));
            std::set<int> rows;
            for (const Bullet& b : bullets) {
                // Turns the bullet's centre back into its row number. With a half height of 250 a
                // row is about 41.67 high, so row 0 sits at about -229.17, which gives 0.5 - 0.5 =
                // 0. Rounding matters: a plain cast would turn 2.9999 into row 2.
                const float row = (b.y + context.half_size.y) / (2.0f * context.half_size.y / 12.0f) - 0.5f;
                rows.insert(static_cast<int>(std::lround(row)));
                EXPECT_EQ(b.telegraph, context.seconds_per_beat);
                // Even waves start 20 beyond the left edge and run right, odd waves mirror them.
                // Speed and start have to flip together, or a wall would fly away from the arena.
                EXPECT_EQ(b.vx, wave % 2 == 0 ? 190.0f : -190.0f);
                EXPECT_EQ(b.x, wave % 2 == 0 ? -20.0f - context.half_size.x : context.half_size.x + 20.0f);
            }
            // The gap's start plus its width has to stay within the twelve rows, otherwise part of
            // the opening would lie outside the arena and the wall would be narrower to pass than
            // intended.
            const std::int32_t gap = gap_start(wave, 12 - width);
            ASSERT_LE(gap + width, 12);
            // Comparing the two conditions checks both directions: rows in the gap are empty and
            // rows outside it are filled.
            for (int row = 0; row < 12; ++row)
                EXPECT_EQ(rows.count(row) == 0, row >= gap && row < gap + width);
        }
    }
}

TEST(Pattern, StrikeCellsShapes) {
    struct Case {
        std::uint32_t pattern;
        std::size_t count;
    };
    // Patterns 6, 8 and 11 show the numbers repeating after six shapes: 11 behaves like 5, the
    // cross with 9 cells. Pattern 4 is left to its own check below, because its count may be 12 or
    // 13.
    const Case cases[] = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {5, 9}, {6, 5}, {8, 5}, {11, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(strike_cells(c.pattern, 5, 5).size, c.count) << c.pattern;

    // Cells are compared with the first one, so the test fixes the shape but leaves open which row
    // is struck.
    const CellList row = strike_cells(0, 5, 5);
    for (const Cell& cell : row.cells())
        EXPECT_EQ(cell.row, row.items[0].row);
    const CellList column = strike_cells(1, 5, 5);
    for (const Cell& cell : column.cells())
        EXPECT_EQ(cell.column, column.items[0].column);
    // The two diagonals are fixed completely: row equals column on one, and row plus column is 4
    // on the other. Looping straight over the returned list is fine, as a range-for keeps that
    // temporary alive until the loop ends.
    for (const Cell& cell : strike_cells(2, 5, 5))
        EXPECT_EQ(cell.row, cell.column);
    for (const Cell& cell : strike_cells(3, 5, 5))
        EXPECT_EQ(cell.row + cell.column, 4);
    const CellList checker = strike_cells(4, 5, 5);
    // A five by five grid has 13 cells whose row and column add up to an even number and 12 with
    // an odd sum. Either colour may be struck, so the first cell decides which parity the others
    // must share.
    EXPECT_TRUE(checker.size == 12 || checker.size == 13);
    const int parity = (checker.items[0].row + checker.items[0].column) % 2;
    for (const Cell& cell : checker.cells())
        EXPECT_EQ((cell.row + cell.column) % 2, parity);
    // The cross: one whole row and one whole column, each cell once.
    const CellList cross = strike_cells(5, 5, 5);
    // A row and a column of five share one cell, so 5 + 5 - 1 = 9. The list's size was checked
    // above; nine distinct pairs prove that the shared cell is not listed twice in place of
    // another.
    std::set<std::pair<int, int>> unique;
    for (const Cell& cell : cross.cells())
        unique.insert({cell.row, cell.column});
    EXPECT_EQ(unique.size(), 9u);
}

TEST(Pattern, LevelsByPhaseAndQuarterAndForTheComposer) {
    // Rows are phases, columns are quarters of 32 steps. In phase 1, step 95 still lies in the
    // third quarter and gives level 1, while step 96 opens the last quarter and gives level 2.
    const int levels[3][4] = {{0, 0, 0, 1}, {0, 1, 1, 2}, {1, 2, 2, 2}};
    // COMPOSER is the last index, so this bound visits the other wardens and leaves out the one
    // with its own level rule.
    for (int warden = 0; warden < COMPOSER; ++warden) {
        for (int p = 0; p < 3; ++p) {
            for (int quarter = 0; quarter < 4; ++quarter) {
                EXPECT_EQ(groove_level(warden, p, quarter * 32), levels[p][quarter]);
                EXPECT_EQ(groove_level(warden, p, quarter * 32 + 31), levels[p][quarter]);
            }
        }
    }
    // The Composer's first five phases run at level 1 until step 96 and then rise to 2; the sixth
    // is already at 2 before that step.
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(groove_level(COMPOSER, p, 95), p < 5 ? 1 : 2);
        EXPECT_EQ(groove_level(COMPOSER, p, 96), 2);
    }
}

TEST(Pattern, TheComposerBorrowsGroovesAndAddsItsRingOnlyUnderContinuousRules) {
    // Left empty on purpose: without cues there are no lead shots, so the groove and the ring are
    // the only bullets to account for.
    const Sheet sheet;
    for (int p = 0; p < 6; ++p) {
        const Warden& info = warden_info(COMPOSER);
        // Rule, arena and motion change with the phase, while the tempo stays the Composer's own.
        const Rule rule = phase_rule(COMPOSER, p);
        const Motion motion = Motion::for_rule(rule, rule_arena(rule), {0, 100});
        const FireContext context =
            fire_context_for(motion, rule_arena(rule), {0, 100}, Difficulty::Normal, info.tempo);
        // Steps 16 and 48 both leave 16 when divided by 32 and so are ring steps; 10 and 100 are
        // not.
        for (int step : {10, 16, 48, 100}) {
            BulletList fired, borrowed;
            fire(COMPOSER, p, step, context, sheet, fired);
            // Phase p plays the groove of warden p, at the level the Composer's own rule gives for
            // that step.
            groove(std::min(p, 5), groove_level(COMPOSER, p, step), step, context, borrowed);
            const bool ring = motion.continuous() && step % 32 == 16;
            // The borrowed bullets come first and the ring's ten follow them, which is why the
            // loop below can compare by index. The assertion has to stop the test on a wrong size,
            // or that loop could read past the end.
            ASSERT_EQ(fired.size(), borrowed.size() + (ring ? 10u : 0u)) << p << " " << step;
            for (std::size_t i = 0; i < borrowed.size(); ++i)
                EXPECT_EQ(fired[i], borrowed[i]);
        }
    }
}

TEST(Pattern, TessTrainsAndLeadShotsSpareTheOpenLanes) {
    const FireContext context = context_for(1);
    Sheet sheet;
    // Lead cues on every step at every height the lanes can take.
    for (int step = 0; step < 128; ++step) {
        // Pitches 0 to 4 span the sheet's range, so the heights are 0, 0.25, 0.5, 0.75 and 1.
        for (int lane = 0; lane < 5; ++lane)
            sheet.add(step, {static_cast<float>(lane), 0.25f, CueKind::Lead});
    }
    const float lane_width = 2.0f * context.half_size.x / 5.0f;
    for (int phase = 0; phase < 3; ++phase) {
        for (int step = 0; step < 128; ++step) {
            BulletList bullets;
            fire(1, phase, step, context, sheet, bullets);
            std::size_t leads = 0;
            for (const Bullet& b : bullets) {
                // Floor rather than a plain cast, since a bullet may start left of the arena. With
                // lanes 128 wide, 10 units outside gives about -0.08, which floor puts in lane -1
                // and a cast would put in lane 0.
                const int lane = static_cast<int>(std::floor((b.x + context.half_size.x) / lane_width));
                if (b.shape == Shape::Box) {
                    EXPECT_NE(lane, open_lane(step, 5)) << step;
                }
                // The radius tells lead shots from the groove's bullets, so another bullet of
                // radius 9 in this warden's grooves would upset the count. A shot takes time to
                // fall, so it has to spare the lane open now and those open one and two beats
                // later.
                if (b.radius == 9.0f) {
                    ++leads;
                    EXPECT_NE(lane, open_lane(step, 5));
                    EXPECT_NE(lane, open_lane(step + 4, 5));
                    EXPECT_NE(lane, open_lane(step + 8, 5));
                    EXPECT_EQ(b.group, BulletGroup::Accent);
                }
            }
            if (step % 2 == 1) {
                EXPECT_EQ(leads, 0u);
            }
            // At most three lanes are open within the two beats ahead: the rest get a shot.
            if (step % 2 == 0) {
                EXPECT_GE(leads, 2u);
            }
        }
    }
}

TEST(Pattern, QuadraStrikeTelegraphsOneAndAHalfBeatsThenHurtsForPointThreeSeconds) {
    const FireContext context = context_for(3);
    BulletList bullets;
    groove(QUADRA, 1, 8, context, bullets);  // level 1, beat 2: an even beat
    ASSERT_FALSE(bullets.empty());
    // 126 is QUADRA's tempo, so a beat lasts about 0.476 seconds and the warning about 0.714.
    const float beat = 60.0f / 126.0f;
    for (const Bullet& b : bullets) {
        EXPECT_EQ(b.shape, Shape::Box);
        EXPECT_FLOAT_EQ(b.telegraph, 1.5f * beat);
        // The arena is twice 258 wide and holds five cells, so half a cell is 51.6. The factor
        // 0.94 shrinks the box to about 48.5 and leaves a strip between neighbouring cells.
        EXPECT_FLOAT_EQ(b.radius, 258.0f / 5.0f * 0.94f);
        EXPECT_EQ(b.group, BulletGroup::Strike);
    }
    // A copy, because the list is stepped until this strike has gone.
    const Bullet strike = bullets[0];
    const float dt = 1.0f / 600.0f;
    float announced = 0.0f, dangerous = 0.0f;
    // Each small step of time is booked as warning or as danger before the bullet advances, so
    // either sum can be off by a step or so; the checks below allow two.
    while (!bullets.empty()) {
        (bullets[0].active() ? dangerous : announced) += dt;
        EXPECT_EQ(bullets[0].hits(strike.position(), 4.5f), bullets[0].active());
        advance_bullets(bullets, dt, context.half_size);
        // Follows a single strike. The min keeps the requested size from exceeding the list once
        // the strike has ended and the list is empty.
        bullets.truncate(std::min<std::size_t>(bullets.size(), 1));
    }
    EXPECT_NEAR(announced, 1.5f * beat, 2 * dt);
    EXPECT_NEAR(dangerous, 0.3f, 2 * dt);

    // Fierce shortens it by the speed factor.
    BulletList fierce;
    groove(QUADRA, 1, 8, context_for(QUADRA, Difficulty::Fierce), fierce);
    // About 0.714 / 1.15 = 0.621 seconds of warning.
    EXPECT_FLOAT_EQ(fierce[0].telegraph, 1.5f * beat / 1.15f);
}

TEST(Pattern, EveryGrooveFiresSomethingAtEveryLevelAndStaysDeterministic) {
    for (int warden = 0; warden < COMPOSER; ++warden) {
        const FireContext context = context_for(warden, Difficulty::Fierce);
        for (int level = 0; level < 3; ++level) {
            // Both lists are fed by alternating calls with the same arguments. Random numbers or
            // state kept between calls would make them drift apart.
            BulletList first, second;
            for (int step = 0; step < 128; ++step) {
                groove(warden, level, step, context, first);
                groove(warden, level, step, context, second);
            }
            EXPECT_GT(first.size(), 0u) << warden << " " << level;
            EXPECT_TRUE(first == second);
            for (const Bullet& b : first) {
                EXPECT_GT(b.life, 0.0f);
                EXPECT_LE(static_cast<int>(b.group), 3);
            }
        }
    }
}

TEST(Pattern, SpeedsScaleWithDifficulty) {
    BulletList gentle, normal;
    groove(MARA, 0, 0, context_for(MARA, Difficulty::Gentle), gentle);
    groove(MARA, 0, 0, context_for(MARA, Difficulty::Normal), normal);
    ASSERT_EQ(gentle.size(), 2u);
    // The length is measured, so the test does not depend on the direction of the shot. On Gentle
    // it is 145 * 0.78 = 113.1.
    EXPECT_FLOAT_EQ(length(Vec2{normal[0].vx, normal[0].vy}), 145.0f);
    EXPECT_FLOAT_EQ(length(Vec2{gentle[0].vx, gentle[0].vy}), 145.0f * 0.78f);
}

TEST(Pattern, AimedShotsFallStraightDownWhenTheSoulSitsOnTheEmitter) {
    FireContext context = context_for(0);
    // Half a unit to the right is too close to aim at. Real aiming would give a velocity of (210,
    // 0); the expected one is (0, 210), straight down, as y grows downwards.
    context.soul = context.emitter + Vec2{0.5f, 0.0f};
    Sheet sheet;
    sheet.add(0, {0.0f, 1.0f, CueKind::Lead});
    BulletList bullets;
    fire(0, 0, 0, context, sheet, bullets);
    ASSERT_EQ(bullets.size(), 13u);  // ring of 12 + one lead shot
    const Bullet& lead = bullets[12];
    EXPECT_NEAR(lead.vx, 0.0f, 1e-4f);
    EXPECT_NEAR(lead.vy, 210.0f, 1e-3f);
    EXPECT_EQ(lead.group, BulletGroup::Accent);
}

TEST(Bullet, HitsAndGrazeTables) {
    Bullet box;
    box.shape = Shape::Box;
    box.radius = 20.0f;
    box.box_half_height = 10.0f;
    struct Case {
        Bullet bullet;
        Vec2 point;
        bool hit;
    };
    Bullet telegraphed = round_at(0, 0, 10);
    telegraphed.telegraph = 0.1f;
    // The soul's radius of 4.5 is added to the bullet's size and the edge itself counts, so 10 +
    // 4.5 = 14.5 hits and 14.6 misses. A box widens on each axis separately: its corner case
    // {24.5, 14.5} is about 6.4 from the box's own corner and still hits.
    const Case cases[] = {
        {round_at(0, 0, 10), {14.5f, 0}, true},
        {round_at(0, 0, 10), {14.6f, 0}, false},
        {box, {24.5f, 14.5f}, true},
        {box, {24.6f, 0}, false},
        {box, {0, 14.6f}, false},
        {telegraphed, {0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bullet.hits(c.point, 4.5f), c.hit);

    BulletList bullets;
    bullets.push_back(round_at(40, 0, 6));   // within 34 + 6
    bullets.push_back(round_at(41, 0, 6));   // just outside
    bullets.push_back(box);                  // boxes never graze
    bullets.push_back(telegraphed);          // not yet active
    bullets.push_back(round_at(-10, 0, 3));  // grazed below
    // Returns the positions in list order and marks those bullets as grazed, so the second call
    // with the same arguments comes back empty.
    const auto first = graze(bullets, {0, 0}, 34.0f);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], (Vec2{40, 0}));
    EXPECT_EQ(first[1], (Vec2{-10, 0}));
    EXPECT_TRUE(graze(bullets, {0, 0}, 34.0f).empty());  // once only
}

TEST(Bullet, AdvanceCountsTelegraphThenLifeAndCullsOutside) {
    const Vec2 arena = {100, 100};
    BulletList bullets;
    Bullet waiting = round_at(0, 0, 5);
    waiting.vx = 600.0f;
    waiting.telegraph = 0.1f;
    waiting.life = 0.05f;
    bullets.push_back(waiting);
    // Moves 60 * 0.1 = 6 units to 185, which is past the arena's half width of 100 plus a margin
    // of 80.
    Bullet leaving = round_at(179, 0, 5);
    leaving.vx = 60.0f;
    bullets.push_back(leaving);
    // Far beyond the margin, yet kept: a bullet is not culled for its place while it is still
    // being announced.
    Bullet outside_but_announced = round_at(500, 0, 5);
    outside_but_announced.telegraph = 1.0f;
    bullets.push_back(outside_but_announced);

    // This step uses up the waiting bullet's telegraph exactly. None of the step counts against
    // its life, which only starts to run with the next call.
    advance_bullets(bullets, 0.1f, arena);
    ASSERT_EQ(bullets.size(), 2u);  // leaving reached 185 > 180
    EXPECT_EQ(bullets[0].telegraph, 0.0f);
    EXPECT_EQ(bullets[0].x, 0.0f);  // announced bullets do not move
    EXPECT_EQ(bullets[0].life, 0.05f);
    EXPECT_EQ(bullets[1].x, 500.0f);
    advance_bullets(bullets, 0.05f, arena);
    ASSERT_EQ(bullets.size(), 1u);  // life over
    EXPECT_EQ(bullets[0].x, 500.0f);
}

TEST(Bullet, InlineListSpillsToTheHeapAndCopiesByValue) {
    BulletList list;
    // Five more than fit inline, so the list has to move its contents to the heap while it grows.
    for (std::size_t i = 0; i < BULLET_INLINE_CAPACITY + 5; ++i)
        list.push_back(round_at(static_cast<float>(i), 0, 1));
    EXPECT_TRUE(list.on_heap());
    BulletList copy = list;
    EXPECT_TRUE(copy == list);
    // Writing to the copy must leave the original alone; a shared heap block would change both.
    copy[3].x = -1.0f;
    EXPECT_EQ(list[3].x, 3.0f);
    BulletList small;
    small.push_back(round_at(1, 2, 3));
    copy = small;  // reuses the heap block
    EXPECT_EQ(copy.size(), 1u);
    BulletList moved = std::move(list);
    EXPECT_EQ(moved.size(), BULLET_INLINE_CAPACITY + 5);
    EXPECT_EQ(moved[BULLET_INLINE_CAPACITY + 4].x, static_cast<float>(BULLET_INLINE_CAPACITY + 4));
    // Moves a heap list over one that holds a single inline element. The sources of both moves are
    // not read again.
    small = std::move(moved);
    EXPECT_EQ(small.size(), BULLET_INLINE_CAPACITY + 5);
}

TEST(Bullet, WithinDistanceMatchesTheSquareRootAtEveryEdge) {
    // Around the boundary d2 ≈ limit², every float a few ulps either side.
    const float limits[] = {0.0f, 4.5f, 9.5f, 38.5f, 40.0f, 44.5f, 90.0f, 175.0f, 261.0f, 1e-20f, 3.4e18f};
    for (float limit : limits) {
        // Walks 64 floats down from the square and then 128 up, so the boundary lies in the
        // middle. For a limit of 0 the way down stays at 0 and only the way up tests new values.
        float d2 = limit * limit;
        for (int i = 0; i < 64; ++i)
            d2 = std::nextafter(d2, 0.0f);
        for (int i = 0; i < 128; ++i) {
            EXPECT_EQ(within_distance(d2, limit), std::sqrt(d2) <= limit) << limit << " " << d2;
            d2 = std::nextafter(d2, INFINITY);
        }
    }
    // A negative limit needs its own care: squaring it would give 1 <= 1 and wrongly accept.
    EXPECT_FALSE(within_distance(1.0f, -1.0f));
    EXPECT_TRUE(within_distance(0.0f, 0.0f));
    EXPECT_FALSE(within_distance(INFINITY, 3.0f));
    EXPECT_FALSE(within_distance(NAN, 3.0f));
}

TEST(Bullet, OnePassStepMatchesTheSeparateLoops) {
    // Every warden's bullets from a whole phase of steps, stepped both ways.
    for (int warden = 0; warden < COMPOSER; ++warden) {
        const FireContext context = context_for(warden);
        BulletList fused;
        for (int step = 0; step < 128; step += 3)
            groove(warden, 2, step, context, fused);
        // Copied before the first step, so both lists start out equal and any later difference
        // comes from the stepping.
        BulletList separate = fused;
        for (int frame = 0; frame < 240; ++frame) {
            // Sweeps the soul through the arena so that the 240 frames meet grazes and hits at
            // many places.
            const Vec2 soul = {std::sin(frame * 0.05f) * 200.0f, std::cos(frame * 0.03f) * 150.0f};
            std::vector<Vec2> fused_grazes;
            const bool touching = step_bullets(fused, 1.0f / 60.0f, context.half_size, soul, GRAZE_RADIUS,
                                               SOUL_HIT_RADIUS, true, [&](Vec2 at) { fused_grazes.push_back(at); });
            // The order is part of what is compared: move first, then graze, then look for a hit
            // at the new positions.
            advance_bullets(separate, 1.0f / 60.0f, context.half_size);
            const std::vector<Vec2> separate_grazes = graze(separate, soul, GRAZE_RADIUS);
            ASSERT_TRUE(fused == separate) << warden << " " << frame;
            ASSERT_EQ(fused_grazes, separate_grazes);
            // first_hit gives the list's size when nothing touches the soul, so a smaller index
            // means a hit.
            ASSERT_EQ(touching, first_hit(separate, soul, SOUL_HIT_RADIUS) < separate.size());
        }
    }
}

}  // namespace
}  // namespace velorinth
