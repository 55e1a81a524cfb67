// The six movement rules: how one frame of input moves the soul. Two are
// discrete (RAILS, CELLS) and steer towards a target point; four integrate a
// velocity (FREE, COAST, GRIP, RUDDER) and bounce off the walls.
#pragma once

#include <cstdint>
#include <numbers>
#include <variant>

#include "canvas/vec2.hpp"
#include "fight/warden.hpp"

namespace velorinth {

// One frame of movement input: direction components −1..1 (left and up
// negative) and whether THROTTLE is held.
struct MoveInput {
    Vec2 direction;
    bool throttle = false;
};

// What a rule in its present state reads of an input, as bit patterns. Two
// inputs with the same reading move the soul and change the rule's state
// identically, frame after frame, while each is held: FREE reads the
// direction, COAST and RUDDER the turn and the thrust, GRIP only the turn,
// RAILS and CELLS only which side of their thresholds each axis lies on. A
// rudder hard over reads every push its way, and none, as one turn: it stays
// hard over under all of them. The bot simulates one input of each reading.
struct InputReading {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    friend bool operator==(InputReading, InputReading) = default;
};

inline constexpr float HEADING_UP = -std::numbers::pi_v<float> / 2.0f;
// How close the soul may come to an arena edge.
inline constexpr float WALL_MARGIN = 11.0f;

struct FreeMotion {
    Vec2 velocity;
    float top_speed = 360.0f;
    float response_rate = 24.0f;
};

struct CoastMotion {
    Vec2 velocity;
    float heading = HEADING_UP;
    float turn_rate = 3.7699115f;  // 1.2 π rad/s
    float thrust = 640.0f;
    float drag_rate = 0.7f;
    float speed_cap = 380.0f;
};

struct GripMotion {
    Vec2 velocity;
    float heading = HEADING_UP;
    float turn_rate = 3.895575f;  // 1.24 π rad/s
    float thrust = 600.0f;
    float drag_rate = 1.1f;
    float speed_cap = 260.0f;
};

struct RudderMotion {
    Vec2 velocity;
    float heading = HEADING_UP;
    float rudder = 0.0f;  // −1..1, stays where it was left
    float rudder_rate = 2.8f;
    float turn_rate = std::numbers::pi_v<float>;  // at full rudder
    float response_rate = 1.6f;
    float cruise_speed = 320.0f;
};

struct RailsMotion {
    std::int32_t rail = 0;
    std::int32_t count = 5;
    float cooldown = 0.0f;  // seconds until the next hop may start
    float interval = 0.14f;
    float threshold = 0.5f;
};

// How far the stick must lean on an axis before CELLS steps that way.
inline constexpr float GRID_PUSH = 0.5f;

// The small grid walker CELLS steps with.
struct Grid {
    std::int32_t row = 0;
    std::int32_t column = 0;
    std::int32_t rows = 5;
    std::int32_t columns = 5;
    float cooldown = 0.0f;
    float interval = 0.16f;

    // One frame of stick input: at most one step (diagonals move both indices)
    // once the cooldown has run out.
    void update(Vec2 direction, float dt);
};

struct CellsMotion {
    Grid grid;
};

// The variant order is the stored discriminant the fight scene reads:
// FREE 0, COAST 1, GRIP 2, RUDDER 3, RAILS 4, CELLS 5 (not the rule numbers).
using MotionState = std::variant<FreeMotion, CoastMotion, GripMotion, RudderMotion, RailsMotion, CellsMotion>;

struct Motion {
    MotionState state;

    // A fresh motion for a rule, its indices derived from a position inside an
    // arena of the given half-size.
    static Motion for_rule(Rule rule, Vec2 half_size, Vec2 position);

    Rule rule() const;
    // 0 FREE, 1 COAST, 2 GRIP, 3 RUDDER, 4 RAILS, 5 CELLS.
    std::size_t variant_index() const { return state.index(); }
    bool continuous() const { return state.index() < 4; }

    // Moves the soul one frame and updates the rule's own state.
    Vec2 advance(MoveInput input, float dt, Vec2 half_size, Vec2 position);
    // What advance reads of an input under this rule now (see InputReading).
    InputReading reading(MoveInput input) const;
    // Re-derives the rail or cell from a position; nothing for continuous rules.
    void place_near(Vec2 half_size, Vec2 position);
};

// The variant index that stores a rule.
std::size_t motion_variant_of(Rule rule);

}  // namespace velorinth
