// Geometry of every effect kind; the flush lives in batch_flush.cpp.
#include "effects/batch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velorinth::effects {

namespace {
// Turns effects into polygons, circles and halos that pile up in a batch until it is cleared.
// Nothing about a particle is kept between calls: its place, size and direction are worked out
// again from the spot's seed and the time or age passed in, so equal inputs give equal geometry.
// Shapes are mostly built in units of the spot's radius and scaled when added. Fading is coarse: a
// strength or an age picks one of four layers instead of being stored with the shape.
constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0f * PI;

// Xor-shifts and odd multipliers can both be undone, so different inputs never collide. Zero maps
// to zero, which is why the callers stir in a constant first.
std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

float fract(float x) {
    return x - std::floor(x);
}
}  // namespace

// The salt keeps effects that share a seed and index from drawing the same numbers.
Stream::Stream(std::uint32_t seed, std::uint32_t index, std::uint32_t salt)
    : value(mix(mix(seed ^ 0x9E3779B9u) ^ (index * 0x85EBCA6Bu) ^ salt)) {}

// Keeps the top 24 bits, which a float holds exactly, so the result can reach 0 but never 1.
// Callers depend on the order of their draws: an extra one in the middle changes all that follow.
float Stream::next() {
    value = mix(value + 0x6D2B79F5u);
    return static_cast<float>(value >> 8) * 0x1p-24f;
}

// Four equal bins, 0 to 3: 0.25 already falls in bin 1, and the min puts exactly 1.0 in bin 3
// instead of a fifth.
int quarter(float x) {
    return std::min(static_cast<int>(std::floor(4.0f * std::clamp(x, 0.0f, 1.0f))), 3);
}

// The pieces meet at 1 (f = 0.15) and at 0.58 (f = 0.6), so the size has no jump inside the life.
// The negated test also gives 0 for NaN.
float spark_envelope(float f) {
    if (!(f > 0.0f && f < 1.0f)) return 0.0f;
    if (f < 0.15f) return 0.33f + 0.67f * f / 0.15f;
    if (f < 0.6f) return 1.0f - 0.42f * (f - 0.15f) / 0.45f;
    return 0.58f * (1.0f - f) / 0.4f;
}

// `ends` holds where each polygon stops in `points`: a triangle and then a kite give 3 and 7.
// Skipping empty input avoids ranges without points.
void LayerPath::add_polygon(std::span<const Vec2> polygon) {
    if (polygon.empty()) return;
    points.insert(points.end(), polygon.begin(), polygon.end());
    ends.push_back(static_cast<std::uint32_t>(points.size()));
}

void LayerPath::add_polygon(std::span<const Vec2> polygon, const Spot& spot) {
    if (polygon.empty()) return;
    for (Vec2 p : polygon)
        points.push_back(p * spot.radius + spot.centre);
    ends.push_back(static_cast<std::uint32_t>(points.size()));
}

void LayerPath::clear() {
    points.clear();
    ends.clear();
    circles.clear();
}

bool Batch::empty() const {
    if (!solid.empty() || !halos.empty()) return false;
    for (const LayerPath& layer : sparks) {
        if (!layer.empty()) return false;
    }
    for (const LayerPath& layer : arcs) {
        if (!layer.empty()) return false;
    }
    return true;
}

void Batch::clear() {
    solid.clear();
    halos.clear();
    for (LayerPath& layer : sparks)
        layer.clear();
    for (LayerPath& layer : arcs)
        layer.clear();
}

void Batch::halo(const Spot& spot, float strength) {
    if (!(strength > 0.0f)) return;
    halos.push_back({spot.centre, spot.radius, std::min(strength, 1.0f)});
}

// The strength only selects the layer: 0.5 and 0.7 both land in layer 2.
void Batch::ring(const Spot& spot, const Arc& arc, float strength) {
    if (!(strength > 0.0f)) return;
    LayerPath& layer = arcs[static_cast<std::size_t>(quarter(strength))];
    for (const std::vector<Vec2>& outline : Arc::outlines(arc))
        layer.add_polygon(outline, spot);
}

void Batch::ripples(const Spot& spot, const Arc& arc, std::uint32_t count, float period, bool reversed) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // Spaces the rings evenly through the period; for three at time 0 the phases are 0, 1/3
        // and 2/3.
        float m = fract(static_cast<float>(i) / static_cast<float>(count) + spot.time / period);
        if (m < 0.0f) m += 1.0f;
        Arc grown = arc;
        grown.radius = arc.radius * (reversed ? 1.0f - m : m);
        // The sine is zero at both ends of the phase, which hides the jump in radius when a ring
        // wraps round.
        ring(spot, grown, std::max(std::sin(PI * m), 0.0f));
    }
}

void Batch::shockwave(const Spot& spot, const Arc& arc, float age, float lifetime) {
    const float x = age / lifetime;
    if (!(x >= 0.0f && x < 1.0f)) return;
    Arc wave = arc;
    const float rest = 1.0f - x;
    // Fast at first, then easing out: at half the lifetime the radius is at 0.875, the width at
    // 0.65 and the strength at 0.25.
    wave.radius = arc.radius * (1.0f - rest * rest * rest);
    wave.width = arc.width * (1.0f - 0.7f * x);
    ring(spot, wave, rest * rest);
}

void Batch::orbit(const Spot& spot, const Mark& mark, std::uint32_t count, float speed) {
    if (count == 0) return;
    // Smooth value noise over time: one random value per whole step of 0.7 * time.
    const float u = 0.7f * spot.time;
    const float step = std::floor(u);
    const float t = u - step;
    auto noise_at = [&](float whole) {
        // Goes through a signed integer because converting a negative float straight to unsigned
        // is undefined.
        Stream stream(spot.seed, static_cast<std::uint32_t>(static_cast<std::int64_t>(whole)), ORBIT_NOISE_SALT);
        return stream.next() * 2.0f - 1.0f;
    };
    // Smoothstep flattens the slope at whole steps, so the drift passes from one random value to
    // the next without a kink.
    const float blend = t * t * (3.0f - 2.0f * t);
    const float w = noise_at(step) + (noise_at(step + 1.0f) - noise_at(step)) * blend;
    const float distance = 1.0f + 0.06f * w;
    LayerPath& layer = arcs[3];
    for (std::uint32_t i = 0; i < count; ++i) {
        // Angle 0 points up and, with y growing down, a positive speed runs clockwise; `speed` is
        // in turns per unit of time.
        const float a = TAU * (speed * spot.time + static_cast<float>(i) / static_cast<float>(count));
        const Vec2 position = spot.centre + Vec2{std::sin(a), -std::cos(a)} * (spot.radius * distance);
        Stream stream(spot.seed, i, ORBIT_SALT);
        const float phase = stream.next() * TAU;
        const float size = spot.radius * 0.04f * (0.8f + 0.2f * std::sin(3.0f * spot.time + phase));
        if (mark.kind == Mark::dot) {
            layer.add_circle(position, size);
        } else {
            layer.add_polygon(Mark::outline(mark, position, size, a));
        }
    }
}

void Batch::rays(const Spot& spot, std::uint32_t count, float phase, float duration) {
    const float g = phase / duration;
    if (!(g >= 0.0f && g < 1.0f) || count == 0) return;
    const float o = 1.0f - g;
    const int q = quarter(o);
    if (!(o > 0.0f)) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        Stream stream(spot.seed, i, RAY_SALT);
        // Shifts a ray by at most 0.35 of the spacing, so neighbours stay at least 0.3 of it apart
        // and keep their order.
        const float jitter = -0.35f + 0.7f * stream.next();
        const float reach = 0.6f + 0.4f * stream.next();
        const float width = 0.03f + 0.03f * stream.next();
        const float theta = TAU * (static_cast<float>(i) + jitter) / static_cast<float>(count);
        const Vec2 direction{std::sin(theta), -std::cos(theta)};
        const Vec2 side{-direction.y, direction.x};
        // The tail starts slowly and the tip quickly, and both close in on `reach`: halfway
        // through they are at 0.25 and 0.875 of it.
        const float inner = reach * g * g;
        const float outer = reach * (1.0f - o * o * o);
        const float half = width * o / 2.0f;
        const float shoulder = inner + 0.75f * (outer - inner);
        const Vec2 kite[4] = {direction * inner, direction * shoulder + side * half, direction * outer,
                              direction * shoulder - side * half};
        arcs[static_cast<std::size_t>(q)].add_polygon(kite, spot);
    }
}

void Batch::sparks_of(const Spot& spot, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // These draws hold for the spark's whole existence; direction and speed come from a second
        // stream that changes with each cycle, so a reborn spark flies elsewhere.
        Stream fixed(spot.seed, i, SPARK_FIXED_SALT);
        const float period = 0.5f + 0.8f * fixed.next();
        const float phase = fixed.next();
        const float jx = -0.15f + 0.3f * fixed.next();
        const float jy = -0.15f + 0.3f * fixed.next();
        const float u = phase + spot.time / period;
        const float cycle = std::floor(u);
        const float f = u - cycle;
        const float t = f * period;
        const auto cycle_number = static_cast<std::uint32_t>(static_cast<std::int64_t>(cycle));
        Stream per_cycle(spot.seed ^ (cycle_number * 0x9E3779B9u), i, SPARK_CYCLE_SALT);
        const float theta = per_cycle.next() * TAU;
        const float speed = 0.4f + 1.2f * per_cycle.next();
        // Distance covered under drag, the integral of speed * exp(-1.6 t); it levels off at speed
        // / 1.6.
        const float s = (1.0f - std::exp(-1.6f * t)) * speed / 1.6f;
        // Subtracting from y lifts the spark, since y grows down.
        const Vec2 offset = Vec2{std::cos(theta) * s, std::sin(theta) * s - 0.12f * t * t} * 0.35f + Vec2{jx, jy};
        const float radius = spot.radius * 0.06f * spark_envelope(f);
        if (radius > 0.0f) {
            // Layers here go by age, not by strength.
            sparks[static_cast<std::size_t>(quarter(f))].add_circle(spot.centre + offset * spot.radius, radius);
        }
    }
}

void Batch::burst(const Spot& spot, std::uint32_t count, float age) {
    // 1.17 is the longest lifetime drawn below, 0.9 * (0.7 + 0.6), so no spark is cut short.
    if (!(age >= 0.0f && age < 1.17f)) return;
    // The flash is gone by age 0.25, after which `halo` drops it.
    halo({spot.centre, spot.radius * 0.6f, spot.time, spot.seed}, std::clamp(1.0f - 4.0f * age, 0.0f, 1.0f));
    for (std::uint32_t i = 0; i < count; ++i) {
        Stream stream(spot.seed, i, BURST_SALT);
        const float theta = stream.next() * TAU;
        const float speed = 0.4f + 1.2f * stream.next();
        const float lifetime = 0.9f * (0.7f + 0.6f * stream.next());
        const float g = age / lifetime;
        const float s = (1.0f - std::exp(-1.6f * age)) * speed / 1.6f;
        const Vec2 offset = Vec2{std::cos(theta) * s, std::sin(theta) * s - 0.12f * age * age} * (spot.radius * 1.4f);
        const float radius = spot.radius * 0.06f * spark_envelope(g);
        // A spark past its own lifetime has an envelope of 0 and is skipped while longer-lived
        // ones go on.
        if (radius > 0.0f) sparks[static_cast<std::size_t>(quarter(g))].add_circle(spot.centre + offset, radius);
    }
}

// `inner` is a fraction of the spot's radius, but `width` is used as given and does not scale with
// the spot.
void Batch::swirl(const Spot& spot, std::uint32_t arms, float inner, float turns, float spin, float width) {
    constexpr int POINTS = 24;
    std::array<Vec2, POINTS> arm;
    std::vector<Vec2> outline;
    for (std::uint32_t k = 0; k < arms; ++k) {
        const float base = TAU * (static_cast<float>(k) / static_cast<float>(arms) + spin * spot.time);
        for (int j = 0; j < POINTS; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(POINTS - 1);
            const float r = inner + (1.0f - inner) * t;
            const float angle = base + TAU * turns * t;
            arm[static_cast<std::size_t>(j)] =
                spot.centre + Vec2{std::sin(angle), -std::cos(angle)} * (spot.radius * r);
        }
        outline.clear();
        stroke_into(outline, std::span<const Vec2>(arm), false, width / 2,
                    [](std::size_t j) { return taper_at(Taper::bell, j, POINTS, false); });
        // The arm's points are already placed around the spot, so this takes the overload that
        // does not transform them.
        arcs[3].add_polygon(outline);
    }
}

void Batch::trail(std::span<const Vec2> points, float width) {
    const std::size_t n = points.size();
    // Two points are also the least that keep n - 1 below from being zero.
    if (n < 2) return;
    std::vector<Vec2> outline;
    // Tapers from nothing at the first point to full width at the last; the middle one of five
    // gets 0.5^0.6, about 0.66.
    stroke_into(outline, points, false, width / 2,
                [n](std::size_t k) { return std::pow(static_cast<float>(k) / static_cast<float>(n - 1), 0.6f); });
    if (outline.size() < 4) return;
    solid.add_polygon(outline);
}

}  // namespace velorinth::effects
