// The six movement rules, one frame at a time.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "fight/motion.hpp"

namespace velorinth {
namespace {

constexpr float DT = 1.0f / 60.0f;
constexpr Vec2 HUGE_ARENA = {100000.0f, 100000.0f};

struct Runner {
    Motion motion;
    Vec2 position;
    Vec2 arena;

    void run(MoveInput input, int frames, float dt = DT) {
        for (int i = 0; i < frames; ++i)
            position = motion.advance(input, dt, arena, position);
    }
    template <class T>
    T& state() {
        return std::get<T>(motion.state);
    }
};

Runner start(Rule rule, Vec2 arena, Vec2 position = {}) {
    return {Motion::for_rule(rule, arena, position), position, arena};
}

TEST(Motion, VariantOrderDiffersFromRuleNumbers) {
    const std::pair<Rule, std::size_t> map[] = {{Rule::Free, 0},  {Rule::Rails, 4}, {Rule::Coast, 1},
                                                {Rule::Cells, 5}, {Rule::Grip, 2},  {Rule::Rudder, 3}};
    for (auto [rule, index] : map) {
        const Motion motion = Motion::for_rule(rule, {390, 250}, {});
        EXPECT_EQ(motion.variant_index(), index);
        EXPECT_EQ(motion_variant_of(rule), index);
        EXPECT_EQ(motion.rule(), rule);
        EXPECT_EQ(motion.continuous(), index < 4);
    }
}

TEST(Motion, FreeStopsWhenReleasedWithHalfLifeOf24th) {
    Runner r = start(Rule::Free, HUGE_ARENA);
    r.run({{1.0f, 0.0f}}, 120);
    EXPECT_NEAR(r.state<FreeMotion>().velocity.x, 360.0f, 0.01f);
    // One frame of exactly 1/24 s halves the velocity.
    r.run({}, 1, 1.0f / 24.0f);
    EXPECT_NEAR(r.state<FreeMotion>().velocity.x, 180.0f, 0.01f);
    r.run({}, 120);
    const Vec2 stopped = r.position;
    r.run({}, 10);
    EXPECT_LT(std::abs(r.state<FreeMotion>().velocity.x), 1e-6f);
    EXPECT_NEAR(r.position.x, stopped.x, 1e-4f);
}

TEST(Motion, CoastDriftsAndHalvesItsSpeedEvery1Point43Seconds) {
    Runner r = start(Rule::Coast, HUGE_ARENA);
    r.state<CoastMotion>().velocity = {0.0f, -200.0f};
    const float half_life = 1.0f / 0.7f;
    r.run({}, 100, half_life / 100.0f);
    EXPECT_NEAR(length(r.state<CoastMotion>().velocity), 100.0f, 0.01f);
    EXPECT_LT(r.position.y, -100.0f);  // still gliding up
}

TEST(Motion, CoastThrustsWithUpOrThrottleButNotDown) {
    for (MoveInput input : {MoveInput{{0, -1}, false}, MoveInput{{0, 1}, true}}) {
        Runner r = start(Rule::Coast, HUGE_ARENA);
        r.run(input, 1);
        EXPECT_LT(r.state<CoastMotion>().velocity.y, 0.0f);
    }
    Runner down = start(Rule::Coast, HUGE_ARENA);
    down.run({{0, 1}, false}, 30);
    EXPECT_EQ(down.state<CoastMotion>().velocity, (Vec2{0, 0}));
    Runner capped = start(Rule::Coast, HUGE_ARENA);
    capped.run({{0, -1}, false}, 600);
    EXPECT_LE(length(capped.state<CoastMotion>().velocity), 380.0f * 1.0001f);
}

TEST(Motion, GripAcceleratesForeverAndTurnsItsVelocityWithTheHeading) {
    Runner r = start(Rule::Grip, HUGE_ARENA);
    r.run({}, 1);
    const float first = length(r.state<GripMotion>().velocity);
    EXPECT_GT(first, 0.0f);
    r.run({}, 180);
    GripMotion& grip = r.state<GripMotion>();
    // Capped at 260, then one frame of drag.
    EXPECT_NEAR(length(grip.velocity), 260.0f * std::exp2(-1.1f * DT), 0.01f);
    EXPECT_NEAR(grip.velocity.x, 0.0f, 1e-3f);
    // Steering a quarter turn keeps the speed: the velocity turns with the heading.
    const float before = length(grip.velocity);
    r.run({{1.0f, 0.0f}}, 1);
    const float heading = r.state<GripMotion>().heading;
    const Vec2 v = r.state<GripMotion>().velocity;
    EXPECT_NEAR(std::atan2(v.y, v.x), heading, 1e-4f);
    EXPECT_NEAR(length(v), before, 0.5f);
}

TEST(Motion, GripBouncesOffTheWallAndKeepsGoing) {
    Runner r = start(Rule::Grip, {420, 252}, {0, 126});
    bool bounced = false;
    for (int i = 0; i < 600; ++i) {
        r.run({}, 1);
        EXPECT_GE(r.position.y, -(252.0f - 11.0f));
        if (r.state<GripMotion>().velocity.y > 0.0f) bounced = true;
    }
    EXPECT_TRUE(bounced);
    EXPECT_GT(length(r.state<GripMotion>().velocity), 0.0f);
}

TEST(Motion, RudderKeepsTurningAfterRelease) {
    Runner r = start(Rule::Rudder, HUGE_ARENA);
    r.run({{-1.0f, 0.0f}}, 30);  // 0.5 s at 2.8/s: full rudder
    EXPECT_EQ(r.state<RudderMotion>().rudder, -1.0f);
    const float heading = r.state<RudderMotion>().heading;
    r.run({}, 30);
    EXPECT_EQ(r.state<RudderMotion>().rudder, -1.0f);
    EXPECT_NEAR(r.state<RudderMotion>().heading - heading, -std::numbers::pi_v<float> * 0.5f, 1e-4f);
    // Only an opposite push straightens out.
    r.run({{1.0f, 0.0f}}, 6);
    EXPECT_NEAR(r.state<RudderMotion>().rudder, -1.0f + 2.8f * 6.0f * DT, 1e-5f);
}

TEST(Motion, RudderCruisesOnlyWithThrust) {
    Runner r = start(Rule::Rudder, HUGE_ARENA);
    r.run({{0.0f, 0.0f}, true}, 600);
    EXPECT_NEAR(r.state<RudderMotion>().velocity.y, -320.0f, 0.5f);
    r.run({}, 600);
    EXPECT_NEAR(length(r.state<RudderMotion>().velocity), 0.0f, 0.5f);
}

TEST(Motion, RailsStartInTheMiddleAndRideAtTheBottom) {
    Runner r = start(Rule::Rails, {320, 258}, {0, 129});
    EXPECT_EQ(r.state<RailsMotion>().rail, 2);
    r.run({}, 120);
    EXPECT_NEAR(r.position.x, 0.0f, 1e-3f);
    EXPECT_NEAR(r.position.y, 258.0f - 33.0f, 1e-3f);
    const float targets[] = {-256, -128, 0, 128, 256};
    for (int rail = 0; rail < 5; ++rail) {
        r.state<RailsMotion>().rail = rail;
        r.state<RailsMotion>().cooldown = 1.0f;  // no hops while we watch
        r.run({}, 60);
        EXPECT_NEAR(r.position.x, targets[rail], 1e-2f);
    }
}

TEST(Motion, RailsHopThresholdAndCooldown) {
    Runner r = start(Rule::Rails, {320, 258}, {0, 129});
    r.run({{0.5f, 0.0f}}, 10);
    EXPECT_EQ(r.state<RailsMotion>().rail, 2);
    EXPECT_EQ(r.state<RailsMotion>().cooldown, 0.0f);
    r.run({{0.51f, 0.0f}}, 1);
    EXPECT_EQ(r.state<RailsMotion>().rail, 3);
    EXPECT_FLOAT_EQ(r.state<RailsMotion>().cooldown, 0.14f);
    // Holding the stick: the cooldown of 0.14 s runs out on the 9th frame at 60 Hz.
    int frames = 0;
    while (r.state<RailsMotion>().rail == 3) {
        r.run({{1.0f, 0.0f}}, 1);
        ++frames;
    }
    EXPECT_EQ(r.state<RailsMotion>().rail, 4);
    EXPECT_EQ(frames, 9);
    // The outer rail: pushing on does nothing and starts no cooldown.
    r.run({{1.0f, 0.0f}}, 20);
    EXPECT_EQ(r.state<RailsMotion>().rail, 4);
    EXPECT_EQ(r.state<RailsMotion>().cooldown, 0.0f);
    r.run({{-1.0f, 0.0f}}, 1);
    EXPECT_EQ(r.state<RailsMotion>().rail, 3);
}

TEST(Motion, CellsStepThresholdBlockedEdgeAndRelease) {
    Runner r = start(Rule::Cells, {258, 258}, {0, 129});
    Grid& grid = r.state<CellsMotion>().grid;
    EXPECT_EQ(grid.column, 2);
    EXPECT_EQ(grid.row, 3);
    // Exactly 0.5 steps nowhere but starts the cooldown.
    r.run({{0.5f, 0.0f}}, 1);
    EXPECT_EQ(grid.column, 2);
    EXPECT_FLOAT_EQ(grid.cooldown, 0.16f);
    // A push released before the cooldown ends causes no step.
    r.run({{1.0f, 0.0f}}, 5);
    r.run({}, 10);
    EXPECT_EQ(grid.column, 2);
    EXPECT_EQ(grid.cooldown, 0.0f);
    // With the cooldown over the next push steps at once; diagonals move both.
    r.run({{1.0f, 1.0f}}, 1);
    EXPECT_EQ(grid.column, 3);
    EXPECT_EQ(grid.row, 4);
    // Blocked at the bottom edge: no row change, but the cooldown still runs.
    r.run({}, 20);
    r.run({{0.0f, 1.0f}}, 1);
    EXPECT_EQ(grid.row, 4);
    EXPECT_FLOAT_EQ(grid.cooldown, 0.16f);
    r.run({{0.0f, -1.0f}}, 1);
    EXPECT_EQ(grid.row, 4);
    r.run({}, 60);
    EXPECT_NEAR(r.position.x, 103.2f, 1e-2f);
    EXPECT_NEAR(r.position.y, 206.4f, 1e-2f);
}

TEST(Motion, PlaceNearDerivesAndClampsIndices) {
    struct Case {
        Vec2 position;
        std::int32_t rail, row, column;
    };
    const Case cases[] = {
        {{0, 129}, 2, 3, 2},      {{-258, -258}, 0, 0, 0}, {{257.9f, 257.9f}, 4, 4, 4},
        {{5000, -5000}, 4, 0, 4}, {{-103.2f, 0}, 1, 2, 1},
    };
    for (const Case& c : cases) {
        const Motion rails = Motion::for_rule(Rule::Rails, {258, 258}, c.position);
        const Motion cells = Motion::for_rule(Rule::Cells, {258, 258}, c.position);
        EXPECT_EQ(std::get<RailsMotion>(rails.state).rail, c.rail);
        EXPECT_EQ(std::get<CellsMotion>(cells.state).grid.row, c.row);
        EXPECT_EQ(std::get<CellsMotion>(cells.state).grid.column, c.column);
    }
    Motion free = Motion::for_rule(Rule::Coast, {258, 258}, {100, 100});
    free.place_near({258, 258}, {100, 100});
    EXPECT_EQ(std::get<CoastMotion>(free.state).heading, HEADING_UP);
}

TEST(Motion, ElevenFromEveryWallAndBounceOnlyForContinuousRules) {
    const Vec2 arena = {390, 250};
    Runner r = start(Rule::Free, arena);
    r.run({{1.0f, 1.0f}}, 240);
    EXPECT_EQ(r.position, (Vec2{390.0f - 11.0f, 250.0f - 11.0f}));
    r.run({{1.0f, 1.0f}}, 1);
    EXPECT_LT(r.state<FreeMotion>().velocity.x, 0.0f);  // the last frame bounced
    r.run({{-1.0f, -1.0f}}, 240);
    EXPECT_EQ(r.position, (Vec2{-379.0f, -239.0f}));

    Runner cells = start(Rule::Cells, {258, 258}, {0, 0});
    cells.position = {300, 300};  // thrown outside: clamped, no velocity to bounce
    cells.run({}, 1);
    EXPECT_LE(cells.position.x, 247.0f);
    EXPECT_LE(cells.position.y, 247.0f);
}

TEST(Motion, AWallInsideTheMarginPinsToTheCentre) {
    Runner r = start(Rule::Free, {8, 8});
    r.run({{1.0f, -1.0f}}, 30);
    EXPECT_EQ(r.position, (Vec2{0, 0}));
}

// Inputs a rule reads alike in a state must move it alike, bit for bit, held
// for a level of the bot's search (6 frames): the bot shares one simulation
// between such inputs. Each rule is walked through varied states
// (mid-cooldown, at the edges, turning, coasting, a rudder hard over), and at
// every state all pairs of inputs are compared.
TEST(Motion, InputsReadAlikeMoveAlikeFromEveryState) {
    const Vec2 arena = {320.0f, 258.0f};
    std::vector<MoveInput> inputs;
    const Vec2 directions[] = {{0, 0},         {1, 0},        {-1, 0},       {0, 1},
                               {0, -1},        {0.7f, 0.7f},  {-0.7f, 0.7f}, {0.7f, -0.7f},
                               {-0.7f, -0.7f}, {0.5f, -0.5f}, {0.49f, 0.0f}, {-0.5f, 0.51f}};
    for (Vec2 direction : directions) {
        inputs.push_back({direction, false});
        inputs.push_back({direction, true});
    }
    for (Rule rule : {Rule::Free, Rule::Rails, Rule::Coast, Rule::Cells, Rule::Grip, Rule::Rudder}) {
        Runner walk = start(rule, arena, {0.0f, 129.0f});
        std::size_t shared = 0;
        std::size_t shared_turns = 0;  // pairs that push a different way yet read alike
        for (int frame = 0; frame < 600; ++frame) {
            for (std::size_t a = 0; a < inputs.size(); ++a) {
                for (std::size_t b = a + 1; b < inputs.size(); ++b) {
                    if (walk.motion.reading(inputs[a]) != walk.motion.reading(inputs[b])) continue;
                    ++shared;
                    shared_turns += inputs[a].direction.x != inputs[b].direction.x ? 1 : 0;
                    Runner one = walk;
                    Runner two = walk;
                    one.run(inputs[a], 6);
                    two.run(inputs[b], 6);
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(one.position), std::bit_cast<std::uint64_t>(two.position))
                        << static_cast<int>(rule) << " frame " << frame << " inputs " << a << ", " << b;
                    std::visit(
                        [&](const auto& first) {
                            const auto& second = std::get<std::decay_t<decltype(first)>>(two.motion.state);
                            ASSERT_EQ(std::memcmp(&first, &second, sizeof first), 0) << static_cast<int>(rule);
                        },
                        one.motion.state);
                }
            }
            // A restless walk that hits walls, turns and pauses on the grid,
            // with now and then a push held long enough to put a rudder hard over.
            const std::size_t step = static_cast<std::size_t>(frame) % 200 < 150
                                         ? static_cast<std::size_t>(frame) * 7 / 5
                                         : static_cast<std::size_t>(frame) / 50;
            walk.run(inputs[step % inputs.size()], 1);
        }
        EXPECT_GT(shared, 0u) << static_cast<int>(rule);
        if (rule == Rule::Rudder) {
            EXPECT_GT(shared_turns, 0u);
        }
    }
}

}  // namespace
}  // namespace velorinth
