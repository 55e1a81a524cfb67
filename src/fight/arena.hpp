// The play field: a box centred on (0, 0) whose half-size eases towards a
// target when the movement rule changes.
#pragma once

#include <cstdint>

#include "canvas/vec2.hpp"

namespace velorinth {

struct Arena {
    Vec2 size;    // current half-width, half-height
    Vec2 target;  // half-size the arena eases towards

    // Covers min(3 dt, 1) of the remaining difference: 5 % per frame at 60 Hz.
    void update(float dt);
    // Clamps a point to stay `margin` inside the edges. A margin wider than the
    // arena pins that axis to the centre instead of inverting the bounds.
    Vec2 clamp(Vec2 point, float margin) const;
};

// Clamps a point to ±(half_size − margin) on each axis, never with negative limits.
Vec2 clamp_inside(Vec2 point, Vec2 half_size, float margin);

// The centre of band `index` when −half..half is cut into `count` equal bands:
// where the soul stands on a rail or in a cell, and where the trains, strikes
// and lane shots aimed at those rails and cells fly. One formula for both, so
// that they line up exactly.
inline float band_centre(std::int32_t index, float half, std::int32_t count) {
    return 2.0f * half / static_cast<float>(count) * (static_cast<float>(index) + 0.5f) - half;
}

}  // namespace velorinth
