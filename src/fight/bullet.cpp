// The per-frame bullet loops. Each is written as straight-line selects over
// one record at a time so the compiler keeps them branch-free; the results are
// the same bits a plain if/else version would give.
#include "fight/bullet.hpp"

#include <algorithm>
#include <cmath>

namespace velorinth {

void advance_bullets(BulletList& bullets, float dt, Vec2 half_size) {
    Bullet* items = bullets.data();
    const std::size_t count = bullets.size();
    const float limit_x = half_size.x + 80.0f;
    const float limit_y = half_size.y + 80.0f;
    // Pass 1 updates fields in place and marks the bullets to drop with a life
    // of 0. Copying whole records here instead would stall on store forwarding;
    // most frames drop nothing, so pass 2 usually does no work.
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Bullet& b = items[i];
        const bool active = b.telegraph <= 0.0f;
        const float x = active ? b.x + b.vx * dt : b.x;
        const float y = active ? b.y + b.vy * dt : b.y;
        const float life = active ? b.life - dt : b.life;
        const bool outside = (std::abs(x) > limit_x) | (std::abs(y) > limit_y);
        const bool drop = (life <= 0.0f) | (active & outside);
        b.x = x;
        b.y = y;
        b.life = drop ? 0.0f : life;
        b.telegraph = active ? b.telegraph : std::max(b.telegraph - dt, 0.0f);
        dropped += drop ? 1u : 0u;
    }
    if (dropped == 0) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (items[i].life > 0.0f) {
            if (kept != i) items[kept] = items[i];
            ++kept;
        }
    }
    bullets.truncate(kept);
}

std::vector<Vec2> graze(BulletList& bullets, Vec2 soul, float r) {
    std::vector<Vec2> positions;
    graze(bullets, soul, r, [&](Vec2 position) { positions.push_back(position); });
    return positions;
}

std::size_t first_hit(const BulletList& bullets, Vec2 point, float r) {
    const Bullet* items = bullets.data();
    const std::size_t count = bullets.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (items[i].hits(point, r)) return i;
    }
    return count;
}

}  // namespace velorinth
