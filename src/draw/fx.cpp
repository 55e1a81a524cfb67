// Transient effects: lifetimes, decay and the seed generator.
#include "draw/fx.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw/paint.hpp"

namespace velorinth {

// Each call advances the state by one multiply-and-add step, wrapping modulo 2^32 as unsigned
// arithmetic does. Bursts and waves draw from the same sequence, so the order of calls decides
// which effect gets which seed.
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
    // An equal level still replaces the colour, so the latest of two equal flashes wins.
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
    // The negated range test also erases an age that is NaN, for which every comparison is false.
    std::erase_if(bursts, [](const Burst& b) { return !(b.age >= 0.0f && b.age < BURST_LIFETIME); });
    std::erase_if(waves, [](const Wave& w) { return !(w.age < WAVE_LIFETIME); });
    // Above 0.3 the decay is proportional; below it the loss is a fixed 1.65 per second, so the
    // shake reaches zero instead of trailing off.
    shake = std::max(0.0f, shake - dt * 5.5f * std::max(shake, 0.3f));
    flash = std::max(0.0f, flash - 2.6f * dt);
}

void Fx::draw(const Pen& pen) const {
    if (bursts.empty() && waves.empty()) return;
    const float s = pen.scale;
    std::vector<std::pair<Rgba, effects::Batch>> batches;
    for (const Burst& b : bursts) {
        batch_for(batches, b.colour).burst({b.centre * s, b.size * s, time, b.seed}, b.count, b.age);
    }
    const effects::Arc ring{1.0f, 0.08f, 0.0f, 2.0f * std::numbers::pi_v<float>, 1, 1.0f, effects::Taper::none};
    for (const Wave& w : waves) {
        batch_for(batches, w.colour).shockwave({w.centre * s, w.radius * s, time, w.seed}, ring, w.age, WAVE_LIFETIME);
    }
    for (const auto& [colour, batch] : batches)
        effects::flush(batch, pen.canvas, colour);
}

void Fx::draw_flash(const Pen& pen) const {
    if (!(flash > 0.0f)) return;
    // Opacity follows the square: a flash of 1 gives 0.55, and 0.5 gives about 0.14.
    pen.screen(fade(flash_colour, std::min(1.0f, 0.55f * flash * flash)));
}

// The reference points into the vector, so use it before the next call, which may append and
// reallocate.
effects::Batch& batch_for(std::vector<std::pair<Rgba, effects::Batch>>& batches, Rgba colour) {
    for (auto& [c, batch] : batches) {
        if (c.r == colour.r && c.g == colour.g && c.b == colour.b && c.a == colour.a) return batch;
    }
    batches.emplace_back(colour, effects::Batch{});
    return batches.back().second;
}

}  // namespace velorinth
