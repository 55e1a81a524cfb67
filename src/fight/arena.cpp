// Arena easing and clamping.
#include "fight/arena.hpp"

#include <algorithm>

namespace velorinth {

// Eases the half-size by a capped share of the gap, never overshooting; points are clamped to the
// current size, not the target.
void Arena::update(float dt) {
    const float share = std::min(3.0f * dt, 1.0f);
    size.x += (target.x - size.x) * share;
    size.y += (target.y - size.y) * share;
}

Vec2 Arena::clamp(Vec2 point, float margin) const {
    return clamp_inside(point, size, margin);
}

}  // namespace velorinth
