// The bullet loops one at a time: the advance, the graze and the hit test
// that the battle's one-pass frame (step_bullets) gives the results of, and
// that PULSE and the tests call on their own.
#include "fight/bullet.hpp"

namespace velorinth {

void advance_bullets(BulletList& bullets, float dt, Vec2 half_size) {
    const float limit_x = half_size.x + bullet_detail::CULL_MARGIN;
    const float limit_y = half_size.y + bullet_detail::CULL_MARGIN;
    std::size_t dropped = 0;
    for (Bullet& b : bullets)
        dropped += bullet_detail::advance_one(b, dt, limit_x, limit_y) ? 1u : 0u;
    // Most frames drop nothing.
    if (dropped > 0) bullet_detail::remove_spent(bullets);
}

void advance_bullets(BulletList& bullets, std::vector<std::uint32_t>& tags, float dt, Vec2 half_size) {
    const float limit_x = half_size.x + bullet_detail::CULL_MARGIN;
    const float limit_y = half_size.y + bullet_detail::CULL_MARGIN;
    Bullet* items = bullets.data();
    const std::size_t count = bullets.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (bullet_detail::advance_one(items[i], dt, limit_x, limit_y)) continue;
        items[kept] = items[i];
        tags[kept] = tags[i];
        ++kept;
    }
    bullets.truncate(kept);
    tags.resize(kept);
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
