// Integration of the movement rules, one frame at a time. The formulas are
// fixed-order single-precision so that a fight replays bit for bit.
#include "fight/motion.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "fight/arena.hpp"

namespace velorinth {

namespace {

// Share of the remaining difference covered this frame at a given rate.
float smoothing(float rate, float dt) {
    // The gap shrinks by a factor of 2^(-rate·dt), so the rate counts halvings per second: rate·dt
    // = 1 covers 0.5 of it. Two half frames leave the same remainder as one whole frame, up to
    // rounding.
    return 1.0f - std::exp2(-rate * dt);
}

// COAST and RUDDER: THROTTLE, or pushing up, gives thrust; pushing down gives none.
float thrust_input(const MoveInput& input) {
    // Up is negative y, hence the sign flip. A half push up (y = -0.5) gives 0.5, and a held
    // throttle gives full thrust whatever the stick does.
    return input.throttle ? 1.0f : std::max(-input.direction.y, 0.0f);
}

// The side of ±threshold a stick axis lies on: 0 inside, 1 beyond +, 2 beyond −,
// and 3 for a value that is neither (exactly on the threshold, or NaN).
std::uint32_t side(float value, float threshold) {
    // Both comparisons are strict, like those in RailsMotion and Grid::update, so a value exactly
    // on the threshold does not count as pushed. NaN fails all three tests and ends as 3.
    if (value > threshold) return 1;
    if (value < -threshold) return 2;
    return std::abs(value) < threshold ? 0 : 3;
}

Vec2 unit(float angle) {
    return {std::cos(angle), std::sin(angle)};
}

Vec2 capped(Vec2 velocity, float cap) {
    const float speed = length(velocity);
    // The division happens only above the cap, so with a cap of zero or more a resting velocity
    // never divides by zero. Speed 10 with cap 4 is scaled by 0.4 and keeps its direction.
    if (speed > cap) return velocity * (cap / speed);
    return velocity;
}

// Index of the band a coordinate falls into when 2·half is cut into `count` bands.
std::int32_t band(float coordinate, float half, std::int32_t count) {
    const float size = 2.0f * half / static_cast<float>(count);
    // Shifting by half makes the near wall 0. With half = 100 and 4 bands the size is 50:
    // coordinate 0 gives index 2, and 100 gives 4, which the check below brings back to band 3.
    const float index = std::floor((coordinate + half) / size);
    // Compare as floats first: a far-off or NaN coordinate must not reach the int conversion.
    if (!(index >= 0.0f)) return 0;
    if (index >= static_cast<float>(count - 1)) return count - 1;
    return static_cast<std::int32_t>(index);
}

Vec2 seek(Vec2 target, Vec2 position, float dt) {
    // The step for this frame, not the new position. At 1/60 s it covers about 47% of the way; the
    // cap at 1 makes frames longer than 1/28 s land on the target instead of overshooting it.
    return (target - position) * std::min(28.0f * dt, 1.0f);
}

// Visitor with one overload per movement rule. Each updates the rule's own state and returns the
// displacement for the frame; Motion::advance then adds it to the position and handles the walls.
// The input is held by reference, so an Advance must not outlive the call it is made for.
struct Advance {
    const MoveInput& input;
    float dt;
    Vec2 half_size;
    Vec2 position;

    Vec2 operator()(FreeMotion& m) const {
        // The velocity changes before it is used, so a new input already moves the soul in the
        // same frame.
        m.velocity += (input.direction * m.top_speed - m.velocity) * smoothing(m.response_rate, dt);
        return m.velocity * dt;
    }

    Vec2 operator()(CoastMotion& m) const {
        m.heading += input.direction.x * m.turn_rate * dt;
        m.velocity += unit(m.heading) * (thrust_input(input) * m.thrust * dt);
        // Drag comes after thrust and before the cap; another order would give different results
        // and break replays.
        m.velocity *= std::exp2(-m.drag_rate * dt);
        m.velocity = capped(m.velocity, m.speed_cap);
        return m.velocity * dt;
    }

    Vec2 operator()(GripMotion& m) const {
        // The velocity turns with the heading: keep its (forward, sideways) pair.
        const Vec2 old_forward = unit(m.heading);
        // Forward turned by a quarter, so the two axes are perpendicular and the pair describes
        // the whole velocity.
        const Vec2 old_side = {-old_forward.y, old_forward.x};
        const float forward = dot(m.velocity, old_forward);
        const float sideways = dot(m.velocity, old_side);
        m.heading += input.direction.x * m.turn_rate * dt;
        const Vec2 new_forward = unit(m.heading);
        const Vec2 new_side = {-new_forward.y, new_forward.x};
        // Rebuilds the velocity on the turned axes. Velocity (3, 4) at heading 0 is forward 3,
        // sideways 4; after a quarter turn it becomes (-4, 3), with the same speed.
        m.velocity = new_forward * forward + new_side * sideways;
        // Thrust is constant here and does not depend on the input, which is why Motion::reading
        // keeps only direction.x for GRIP.
        m.velocity += new_forward * (m.thrust * dt);
        // Unlike COAST, the cap is applied before the drag.
        m.velocity = capped(m.velocity, m.speed_cap);
        m.velocity *= std::exp2(-m.drag_rate * dt);
        return m.velocity * dt;
    }

    Vec2 operator()(RudderMotion& m) const {
        // The rudder keeps its position when the stick is released, so the heading goes on turning
        // until it is steered back.
        m.rudder = std::clamp(m.rudder + input.direction.x * m.rudder_rate * dt, -1.0f, 1.0f);
        m.heading += m.rudder * m.turn_rate * dt;
        const Vec2 wanted = unit(m.heading) * (thrust_input(input) * m.cruise_speed);
        m.velocity += (wanted - m.velocity) * smoothing(m.response_rate, dt);
        return m.velocity * dt;
    }

    Vec2 operator()(RailsMotion& m) const {
        m.cooldown = std::max(m.cooldown - dt, 0.0f);
        // The exact comparison works because max stops the countdown at precisely 0.
        if (m.cooldown == 0.0f) {
            // A push against the last rail changes nothing and starts no cooldown, so a push the
            // other way is answered at once.
            if (input.direction.x > m.threshold && m.rail + 1 < m.count) {
                m.rail += 1;
                m.cooldown = m.interval;
            } else if (input.direction.x < -m.threshold && m.rail > 0) {
                m.rail -= 1;
                m.cooldown = m.interval;
            }
        }
        // Only x depends on the rail; the height stays 33 above the lower edge.
        const Vec2 target = {band_centre(m.rail, half_size.x, m.count), half_size.y - 33.0f};
        return seek(target, position, dt);
    }

    Vec2 operator()(CellsMotion& m) const {
        m.grid.update(input.direction, dt);
        const Vec2 target = {band_centre(m.grid.column, half_size.x, m.grid.columns),
                             band_centre(m.grid.row, half_size.y, m.grid.rows)};
        return seek(target, position, dt);
    }
};

Vec2* velocity_of(MotionState& state) {
    return std::visit(
        [](auto& m) -> Vec2* {
            // States without a velocity member yield null, and Motion::advance then skips the
            // bounce. The pointer leads into the state itself and is valid only until another
            // rule's state replaces it.
            if constexpr (requires { m.velocity; }) {
                return &m.velocity;
            } else {
                return nullptr;
            }
        },
        state);
}

}  // namespace

void Grid::update(Vec2 direction, float dt) {
    cooldown = std::max(cooldown - dt, 0.0f);
    if (cooldown > 0.0f) return;
    // Returns without starting the cooldown while the stick is inside on both axes, so the next
    // real push acts immediately.
    if (std::abs(direction.x) < GRID_PUSH && std::abs(direction.y) < GRID_PUSH) return;
    // The axes are handled separately, so a diagonal push changes column and row in one step. The
    // min and max keep the cell on the grid.
    if (direction.x > GRID_PUSH) column = std::min(column + 1, columns - 1);
    if (direction.x < -GRID_PUSH) column = std::max(column - 1, 0);
    if (direction.y > GRID_PUSH) row = std::min(row + 1, rows - 1);
    if (direction.y < -GRID_PUSH) row = std::max(row - 1, 0);
    // Starts even when the push was stopped at an edge, or lay exactly on GRID_PUSH and moved
    // nothing.
    cooldown = interval;
}

std::size_t motion_variant_of(Rule rule) {
    // These numbers have to agree with the order of the alternatives in Motion::state, as do the
    // RULES table in Motion::rule and the cases in Motion::reading.
    switch (rule) {
        case Rule::Free:
            return 0;
        case Rule::Coast:
            return 1;
        case Rule::Grip:
            return 2;
        case Rule::Rudder:
            return 3;
        case Rule::Rails:
            return 4;
        case Rule::Cells:
            return 5;
    }
    return 0;
}

Motion Motion::for_rule(Rule rule, Vec2 half_size, Vec2 position) {
    Motion motion;
    switch (rule) {
        case Rule::Free:
            motion.state = FreeMotion{};
            break;
        case Rule::Coast:
            motion.state = CoastMotion{};
            break;
        case Rule::Grip:
            motion.state = GripMotion{};
            break;
        case Rule::Rudder:
            motion.state = RudderMotion{};
            break;
        case Rule::Rails:
            motion.state = RailsMotion{};
            break;
        case Rule::Cells:
            motion.state = CellsMotion{};
            break;
    }
    // Rails and cells start in the band that holds the position, so the first frames do not pull
    // the soul across the arena.
    motion.place_near(half_size, position);
    return motion;
}

Rule Motion::rule() const {
    static constexpr Rule RULES[] = {Rule::Free, Rule::Coast, Rule::Grip, Rule::Rudder, Rule::Rails, Rule::Cells};
    return RULES[state.index()];
}

void Motion::place_near(Vec2 half_size, Vec2 position) {
    if (auto* rails = std::get_if<RailsMotion>(&state)) {
        rails->rail = band(position.x, half_size.x, rails->count);
    } else if (auto* cells = std::get_if<CellsMotion>(&state)) {
        cells->grid.column = band(position.x, half_size.x, cells->grid.columns);
        cells->grid.row = band(position.y, half_size.y, cells->grid.rows);
    }
}

// Reduces an input to what the current rule's Advance overload takes from it, so two inputs with
// equal readings move the same state alike. Floats are compared by their bits, which keeps 0 and
// -0 apart.
InputReading Motion::reading(MoveInput input) const {
    const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    const Vec2 d = input.direction;
    switch (state.index()) {
        case 0:  // FREE
            return {bits(d.x), bits(d.y)};
        case 1:  // COAST
        case 3:  // RUDDER
            return {bits(d.x), bits(thrust_input(input))};
        case 2:  // GRIP
            return {bits(d.x), 0};
        case 4:  // RAILS
            // Only the side of the threshold matters to the rail: pushes of different strength
            // beyond it read the same.
            return {side(d.x, std::get<RailsMotion>(state).threshold), 0};
        default:  // CELLS
            return {side(d.x, GRID_PUSH), side(d.y, GRID_PUSH)};
    }
}

Vec2 Motion::advance(MoveInput input, float dt, Vec2 half_size, Vec2 position) {
    // The state is updated as if there were no walls; the clamp and the bounce correct for them
    // afterwards.
    const Vec2 displacement = std::visit(Advance{input, dt, half_size, position}, state);
    const Vec2 free = position + displacement;
    const Vec2 clamped = clamp_inside(free, half_size, WALL_MARGIN);
    if (Vec2* velocity = velocity_of(state)) {
        // Bounce off the wall, losing 65 % of the component that hit it.
        constexpr float MOVED = 1.1920929e-7f;
        // A difference between clamped and free means this axis met the wall. A speed of 100 into
        // it becomes -35, while the other axis keeps its speed, so the soul can slide along.
        if (std::abs(clamped.x - free.x) > MOVED) velocity->x *= -0.35f;
        if (std::abs(clamped.y - free.y) > MOVED) velocity->y *= -0.35f;
    }
    return clamped;
}

}  // namespace velorinth
