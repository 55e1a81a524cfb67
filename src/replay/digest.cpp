// FNV-1a over the bit patterns of the fields, one field at a time, so that no
// padding byte of a struct ever reaches a digest.
#include "replay/digest.hpp"

#include <bit>
#include <type_traits>
#include <variant>

namespace velorinth::replay {

namespace {

// Folds charts and battle state into 64-bit numbers that can be compared across runs. The helpers
// here reduce every value to bytes in a fixed order, and `add_bullets` and `add_motion` feed whole
// structures through them. `chart_digest` and `state_digest` each return one number, while
// `checkpoint_of` keeps most values readable so that `differing_parts` can name what went wrong.
// The order and width of everything added are part of the result: changing either makes existing
// recordings stop matching.
struct Fnv {
    std::uint64_t value = 0xcbf29ce484222325ull;

    void byte(std::uint8_t b) {
        // FNV-1a mixes the byte in before it multiplies; the product wraps at 64 bits by design.
        value ^= b;
        value *= 0x100000001b3ull;
    }
    void u32(std::uint32_t v) {
        // Lowest byte first, taken by shifts, so the host's byte order has no influence:
        // 0x01020304 is added as 04 03 02 01.
        for (int shift = 0; shift < 32; shift += 8)
            byte(static_cast<std::uint8_t>(v >> shift));
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    // Uses the bits, not the value, so 0.0 and -0.0 give different digests although they compare
    // equal.
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void vec(Vec2 v) {
        f32(v.x);
        f32(v.y);
    }
};

void add_bullets(Fnv& h, const BulletList& bullets) {
    // The count goes first, so the end of the list is marked before whatever is added next. The
    // order of the bullets matters too.
    h.u32(static_cast<std::uint32_t>(bullets.size()));
    for (const Bullet& b : bullets) {
        h.f32(b.x);
        h.f32(b.y);
        h.f32(b.vx);
        h.f32(b.vy);
        h.f32(b.telegraph);
        h.f32(b.life);
        h.f32(b.radius);
        h.f32(b.box_half_height);
        h.u32(static_cast<std::uint32_t>(b.shape));
        h.byte(b.grazed ? 1 : 0);
        h.byte(static_cast<std::uint8_t>(b.group));
    }
}

// Each rule's state is a handful of 4-byte fields; they are added by name.
void add_motion(Fnv& h, const Motion& motion) {
    // Tells apart rules that hold the same fields: CoastMotion and GripMotion share a branch below
    // and differ only by this index.
    h.u32(static_cast<std::uint32_t>(motion.variant_index()));
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, FreeMotion>) {
                h.vec(s.velocity);
                h.f32(s.top_speed);
                h.f32(s.response_rate);
            } else if constexpr (std::is_same_v<S, CoastMotion> || std::is_same_v<S, GripMotion>) {
                h.vec(s.velocity);
                h.f32(s.heading);
                h.f32(s.turn_rate);
                h.f32(s.thrust);
                h.f32(s.drag_rate);
                h.f32(s.speed_cap);
            } else if constexpr (std::is_same_v<S, RudderMotion>) {
                h.vec(s.velocity);
                h.f32(s.heading);
                h.f32(s.rudder);
                h.f32(s.rudder_rate);
                h.f32(s.turn_rate);
                h.f32(s.response_rate);
                h.f32(s.cruise_speed);
            } else if constexpr (std::is_same_v<S, RailsMotion>) {
                h.i32(s.rail);
                h.i32(s.count);
                h.f32(s.cooldown);
                h.f32(s.interval);
                h.f32(s.threshold);
            } else {
                // A motion type added without a branch of its own stops the build here instead of
                // being left out of the digest.
                static_assert(std::is_same_v<S, CellsMotion>);
                h.i32(s.grid.row);
                h.i32(s.grid.column);
                h.i32(s.grid.rows);
                h.i32(s.grid.columns);
                h.f32(s.grid.cooldown);
                h.f32(s.grid.interval);
            }
        },
        motion.state);
}

}  // namespace

std::uint64_t chart_digest(std::span<const Sheet> sheets) {
    Fnv h;
    h.u32(static_cast<std::uint32_t>(sheets.size()));
    for (const Sheet& sheet : sheets) {
        for (const std::vector<Cue>& step : sheet.steps) {
            // Added for empty steps as well, so moving a cue from one step to the next changes the
            // digest even when the cues themselves stay the same.
            h.u32(static_cast<std::uint32_t>(step.size()));
            for (const Cue& cue : step) {
                h.f32(cue.pitch);
                h.f32(cue.duration);
                h.byte(static_cast<std::uint8_t>(cue.kind));
            }
        }
    }
    return h.value;
}

Checkpoint checkpoint_of(const Battle& battle) {
    // Starts from a fresh hash, so the number depends on the bullets alone and a mismatch points
    // to them.
    Fnv bullets;
    add_bullets(bullets, battle.bullets);
    return Checkpoint{.soul = battle.soul,
                      .clock = battle.elapsed,
                      .resonance = battle.resonance,
                      .hp = battle.hp,
                      .grazes = battle.grazes,
                      .bullets = bullets.value};
}

std::uint64_t state_digest(const Battle& b) {
    Fnv h;
    h.vec(b.arena.size);
    h.vec(b.arena.target);
    h.vec(b.soul);
    add_motion(h, b.motion);
    h.f32(b.elapsed);
    h.f32(b.invulnerable);
    h.f32(b.resonance);
    h.u32(b.hp);
    h.u32(b.max_hp);
    h.u32(b.grazes);
    h.u32(b.hits);
    // Widened to 64 bits so that the field's own integer size does not affect the digest.
    h.u64(static_cast<std::uint64_t>(b.next_step));
    h.i32(b.phase);
    h.i32(b.warden);
    h.byte(static_cast<std::uint8_t>(b.difficulty));
    h.byte(static_cast<std::uint8_t>(b.outcome));
    h.byte(b.warned ? 1 : 0);
    for (std::uint8_t count : b.gifts.counts)
        h.byte(count);
    // As with the bullets, the length goes ahead of the entries.
    h.u32(b.trail_size);
    for (Vec2 p : b.trail_positions())
        h.vec(p);
    add_bullets(h, b.bullets);
    return h.value;
}

std::vector<std::string> differing_parts(const Checkpoint& recorded, const Checkpoint& replayed) {
    // Compared as bit patterns: a replay must match to the bit, and a NaN
    // (which no fight produces, but a file may claim) must not compare unequal to itself.
    const auto same = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    std::vector<std::string> parts;
    // Either coordinate is enough, and both together still give a single "soul". An empty result
    // means the checkpoints agree.
    if (!same(recorded.soul.x, replayed.soul.x) || !same(recorded.soul.y, replayed.soul.y)) parts.push_back("soul");
    if (!same(recorded.clock, replayed.clock)) parts.push_back("clock");
    if (recorded.hp != replayed.hp) parts.push_back("hit points");
    if (recorded.grazes != replayed.grazes) parts.push_back("grazes");
    if (!same(recorded.resonance, replayed.resonance)) parts.push_back("resonance");
    if (recorded.bullets != replayed.bullets) parts.push_back("bullets");
    return parts;
}

}  // namespace velorinth::replay
