// The per-frame bullet loops. Each is written as straight-line selects over
// one record at a time so the compiler keeps them branch-free; the results are
// the same bits a plain if/else version would give.
#include "bullet.hpp"

#include <algorithm>
#include <cmath>

namespace velorinth {

void advance_bullets(BulletList& bullets, float dt, Vec2 half_size) {
    Bullet* items = bullets.data();
    const std::size_t count = bullets.size();
    const float limit_x = half_size.x + 80.0f;
    const float limit_y = half_size.y + 80.0f;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Bullet b = items[i];
        const bool active = b.telegraph <= 0.0f;
        const float moved_x = b.x + b.vx * dt;
        const float moved_y = b.y + b.vy * dt;
        const float counted_telegraph = std::max(b.telegraph - dt, 0.0f);
        b.x = active ? moved_x : b.x;
        b.y = active ? moved_y : b.y;
        b.life = active ? b.life - dt : b.life;
        b.telegraph = active ? b.telegraph : counted_telegraph;
        const bool outside = (std::abs(b.x) > limit_x) | (std::abs(b.y) > limit_y);
        const bool keep = (b.life > 0.0f) & !(active & outside);
        // Always write, advance only when kept: compaction without a branch.
        items[kept] = b;
        kept += keep ? 1u : 0u;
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
