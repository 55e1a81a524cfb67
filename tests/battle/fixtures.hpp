// Shared helpers of the battle tests: deterministic sheets (the real tracks
// are read elsewhere) and a checksum over every field of a battle.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "fight/battle.hpp"

namespace velorinth::testing {

// Lead cues on two of every five steps with a wandering pitch, plus bass and
// accent cues the patterns ignore: the same sheets on every run.
inline std::vector<Sheet> make_sheets(int phases) {
    std::vector<Sheet> sheets(static_cast<std::size_t>(phases));
    for (int p = 0; p < phases; ++p) {
        Sheet& sheet = sheets[static_cast<std::size_t>(p)];
        for (int step = 0; step < SHEET_STEPS; ++step) {
            if ((step * 7 + p * 3) % 5 < 2) {
                sheet.add(step, {static_cast<float>((step * 5 + p) % 13 - 6), 0.25f, CueKind::Lead});
            }
            if (step % 8 == 0) sheet.add(step, {-12.0f, 2.0f, CueKind::Bass});
            if (step % 12 == 6) sheet.add(step, {19.0f, 0.5f, CueKind::Accent});
        }
    }
    return sheets;
}

struct Fnv {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= p[i];
            value *= 0x100000001b3ull;
        }
    }
    template <class T>
    void add(const T& field) {
        static_assert(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>);
        bytes(&field, sizeof field);
    }
    void add(Vec2 v) {
        add(v.x);
        add(v.y);
    }
    void add(bool b) { add(static_cast<std::uint8_t>(b)); }
};

// Every field that the simulation writes, bit for bit (padding left out).
inline std::uint64_t checksum(const Battle& b) {
    Fnv h;
    h.add(b.arena.size);
    h.add(b.arena.target);
    h.add(b.soul);
    h.add(b.motion.variant_index());
    std::visit([&](const auto& state) { h.bytes(&state, sizeof state); }, b.motion.state);
    h.add(b.elapsed);
    h.add(b.invulnerable);
    h.add(b.resonance);
    h.add(b.hp);
    h.add(b.max_hp);
    h.add(b.grazes);
    h.add(b.hits);
    h.add(b.next_step);
    h.add(b.phase);
    h.add(b.warden);
    h.add(b.difficulty);
    h.add(b.outcome);
    h.add(b.warned);
    h.add(b.gifts.counts);
    h.add(b.trail_size);
    for (Vec2 p : b.trail_positions())
        h.add(p);
    h.add(b.events.size());
    for (const Event& e : b.events) {
        h.add(e.kind);
        h.add(e.rule);
        h.add(e.position);
        h.add(e.radius);
    }
    h.add(b.bullets.size());
    for (const Bullet& x : b.bullets) {
        h.add(x.shape);
        h.add(x.radius);
        h.add(x.box_half_height);
        h.add(x.x);
        h.add(x.y);
        h.add(x.vx);
        h.add(x.vy);
        h.add(x.telegraph);
        h.add(x.life);
        h.add(x.grazed);
        h.add(x.group);
    }
    return h.value;
}

}  // namespace velorinth::testing
