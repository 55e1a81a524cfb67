// Short-lived eye candy of a fight: spark bursts, shock rings ("waves"), the
// screen flash and the screen shake. Owned by the game for its whole life and
// never cleared between screens, so effects started on one screen finish on the next.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "canvas/vec2.hpp"
#include "effects/batch.hpp"

namespace velorinth {

struct Pen;

inline constexpr std::size_t MAX_BURSTS = 91;
inline constexpr float BURST_LIFETIME = 1.17f;
inline constexpr float WAVE_LIFETIME = 0.55f;

struct Burst {
    Rgba colour;
    Vec2 centre;  // virtual units
    float age = 0.0f;
    std::uint32_t seed = 0;
    float size = 0.0f;
    std::uint32_t count = 0;
};

struct Wave {
    Rgba colour;
    Vec2 centre;
    float radius = 0.0f;
    float age = 0.0f;
    std::uint32_t seed = 0;
};

struct Fx {
    std::vector<Burst> bursts;  // oldest first, at most MAX_BURSTS
    std::vector<Wave> waves;    // oldest first
    Rgba flash_colour{1.0f, 1.0f, 1.0f, 1.0f};
    float shake = 0.0f;
    float flash = 0.0f;
    std::uint32_t seed = 1;
    float time = 0.0f;

    // Appends a burst, dropping the oldest first when 91 are alive.
    void burst(Vec2 centre, Rgba colour, float size, std::uint32_t count);
    void wave(Vec2 centre, float radius, Rgba colour);
    // Sets the flash to `level` in `colour` unless a stronger flash is running.
    void raise_flash(float level, Rgba colour);
    // Keeps the larger of the current shake and `level`.
    void raise_shake(float level);
    void update(float dt);

    void draw(const Pen& pen) const;
    void draw_flash(const Pen& pen) const;

  private:
    std::uint32_t next_seed();
};

// The batch for `colour` (exact match in all four channels), appended when missing.
effects::Batch& batch_for(std::vector<std::pair<Rgba, effects::Batch>>& batches, Rgba colour);

}  // namespace velorinth
