// Arena easing and clamping.
#include "fight/arena.hpp"

#include <algorithm>

namespace velorinth {

void Arena::update(float dt) {
    const float share = std::min(3.0f * dt, 1.0f);
    size.x += (target.x - size.x) * share;
    size.y += (target.y - size.y) * share;
}

Vec2 clamp_inside(Vec2 point, Vec2 half_size, float margin) {
    const float limit_x = std::max(half_size.x - margin, 0.0f);
    const float limit_y = std::max(half_size.y - margin, 0.0f);
    return {std::clamp(point.x, -limit_x, limit_x), std::clamp(point.y, -limit_y, limit_y)};
}

Vec2 Arena::clamp(Vec2 point, float margin) const {
    return clamp_inside(point, size, margin);
}

}  // namespace velorinth
