// Transient effects: lifetimes, decay and the seed generator.
#include "fx.hpp"

#include <algorithm>
#include <cmath>

namespace velorinth {

// Ages bursts and waves, fades flash and shake, and gives each new burst or wave the next value of
// one shared seed sequence, so the order of calls decides the seeds.
std::uint32_t Fx::next_seed() {
    seed = seed * 16'882'221u + 1'013'904'223u;
    return seed;
}

void Fx::burst(Vec2 centre, Rgba colour, float size, std::uint32_t count) {
    if (bursts.size() >= MAX_BURSTS) bursts.erase(bursts.begin());
    bursts.push_back({colour, centre, 0.0f, next_seed(), size, count});
}

void Fx::wave(Vec2 centre, float radius, Rgba colour) {
    waves.push_back({colour, centre, radius, 0.0f, next_seed()});
}

void Fx::raise_flash(float level, Rgba colour) {
    // At equal levels the newer colour wins; a weaker flash changes nothing.
    if (flash <= level) {
        flash = level;
        flash_colour = colour;
    }
}

void Fx::raise_shake(float level) {
    shake = std::max(shake, level);
}

void Fx::update(float dt) {
    time += dt;
    for (Burst& b : bursts)
        b.age += dt;
    for (Wave& w : waves)
        w.age += dt;
    std::erase_if(bursts, [](const Burst& b) { return !(b.age >= 0.0f && b.age < BURST_LIFETIME); });
    std::erase_if(waves, [](const Wave& w) { return !(w.age < WAVE_LIFETIME); });
    // Above 0.3 the decay is proportional to the shake; below it the floor holds 1.65 per second,
    // so the shake reaches exactly zero.
    shake = std::max(0.0f, shake - dt * 5.5f * std::max(shake, 0.3f));
    flash = std::max(0.0f, flash - 2.6f * dt);
}

// The returned reference holds only until a later call adds a colour, which may move the batches.
effects::Batch& batch_for(std::vector<std::pair<Rgba, effects::Batch>>& batches, Rgba colour) {
    for (auto& [c, batch] : batches) {
        if (c.r == colour.r && c.g == colour.g && c.b == colour.b && c.a == colour.a) return batch;
    }
    batches.emplace_back(colour, effects::Batch{});
    return batches.back().second;
}

}  // namespace velorinth
