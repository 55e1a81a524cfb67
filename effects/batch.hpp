// The effects batch: glowing decorations collected into a handful of layer
// paths and flushed in one colour with a fixed order of fills. A whole figure
// of a dozen effects costs about ten canvas fills; everything but the solid
// layer is drawn additively so overlaps add up to white-hot cores.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "canvas/vec2.hpp"
#include "effects/outline.hpp"

namespace velorinth::canvas {
class Canvas;
}

namespace velorinth::effects {

// Anchor of every effect, in pixels. The same spot always gives the same picture.
struct Spot {
    Vec2 centre;
    float radius = 1.0f;
    float time = 0.0f;
    std::uint32_t seed = 0;
};

// One layer: many closed polygons and circles that share one fill.
struct LayerPath {
    std::vector<Vec2> points;                   // every polygon's points, back to back
    std::vector<std::uint32_t> ends;            // end index (exclusive) of each polygon in `points`
    std::vector<std::array<float, 3>> circles;  // centre x, centre y, radius

    bool empty() const { return ends.empty() && circles.empty(); }
    void add_polygon(std::span<const Vec2> polygon);
    // Adds a polygon in spot units, mapped into pixels by the spot.
    void add_polygon(std::span<const Vec2> polygon, const Spot& spot);
    void add_circle(Vec2 centre, float radius) { circles.push_back({centre.x, centre.y, radius}); }
    void clear();
};

struct Halo {
    Vec2 centre;
    float radius = 0.0f;
    float strength = 0.0f;
};

// Quarter of a strength or age in 0..1: min(floor(4 * clamp(x, 0, 1)), 3).
int quarter(float x);

// A uniform number in [0, 1) from the batch's deterministic hash streams.
struct Stream {
    std::uint32_t value = 0;
    Stream(std::uint32_t seed, std::uint32_t index, std::uint32_t salt);
    float next();
};

struct Batch {
    LayerPath solid;
    std::vector<Halo> halos;
    std::array<LayerPath, 4> sparks;
    std::array<LayerPath, 4> arcs;

    bool empty() const;
    void clear();

    void halo(const Spot& spot, float strength);
    void ring(const Spot& spot, const Arc& arc, float strength);
    void ripples(const Spot& spot, const Arc& arc, std::uint32_t count, float period, bool reversed);
    void shockwave(const Spot& spot, const Arc& arc, float age, float lifetime);
    void orbit(const Spot& spot, const Mark& mark, std::uint32_t count, float speed);
    void rays(const Spot& spot, std::uint32_t count, float phase, float duration);
    void sparks_of(const Spot& spot, std::uint32_t count);
    void burst(const Spot& spot, std::uint32_t count, float age);
    void swirl(const Spot& spot, std::uint32_t arms, float inner, float turns, float spin, float width);
    void trail(std::span<const Vec2> points, float width);
};

// Draws everything in the batch in `colour`: the solid layer, then halos, spark
// and arc quarters added onto what lies beneath; the canvas state is restored.
void flush(const Batch& batch, canvas::Canvas& canvas, Rgba colour);

// Spark size over its life f in 0..1.
float spark_envelope(float f);

// Salts of the hash streams.
inline constexpr std::uint32_t SPARK_FIXED_SALT = 0x3583ECD7u;
inline constexpr std::uint32_t SPARK_CYCLE_SALT = 0x72D13EA2u;
inline constexpr std::uint32_t BURST_SALT = 0x5BD1E995u;
inline constexpr std::uint32_t RAY_SALT = 0x27D4EB2Fu;
inline constexpr std::uint32_t ORBIT_SALT = 0x165667B1u;
inline constexpr std::uint32_t ORBIT_NOISE_SALT = 0xC2B2AE35u;

}  // namespace velorinth::effects
