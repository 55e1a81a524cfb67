// One fight as a pure, deterministic simulation: the soul, the bullets, the
// movement rule, the beat clock, hit points, grazes, RESONANCE, PULSE, SHIELD
// and the outcome. The game calls update once per frame and turns the events
// into sound and effects; the bot copies whole battles and runs them ahead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "canvas/vec2.hpp"
#include "fight/arena.hpp"
#include "fight/bullet.hpp"
#include "fight/motion.hpp"
#include "fight/pattern.hpp"
#include "fight/score.hpp"
#include "fight/warden.hpp"

namespace velorinth {

enum class Outcome : std::uint8_t { Fighting = 0, Won = 1, Lost = 2 };

enum class EventKind : std::uint8_t {
    Graze = 0,        // position: the grazed bullet
    Hit = 1,          // position: the soul
    Shielded = 2,     // position: the soul (a hit absorbed by SHIELD)
    Pulse = 3,        // position: the soul; radius: the pulse radius
    Resonant = 4,     // RESONANCE just became full
    RuleWarning = 5,  // rule: the rule that takes over at the next phase
    RuleShift = 6,    // rule: the rule now in force
    Won = 7,
    Lost = 8,
};

struct Event {
    EventKind kind = EventKind::Graze;
    Rule rule = Rule::Free;
    Vec2 position;
    float radius = 0.0f;
    friend bool operator==(const Event&, const Event&) = default;
};

// One frame of fight input. (Named apart from the game's input front.)
struct BattleInput {
    Vec2 direction;  // each component −1..1, left and up negative
    bool throttle = false;
    bool pulse = false;  // pressed this frame
};

// Only the dot at the soul's centre can be hit: a bullet hits when it touches
// a circle of this radius around the centre.
inline constexpr float SOUL_HIT_RADIUS = 4.5f;
// The graze ring: a round bullet is grazed, once, when it comes within this
// distance of the centre (plus its own radius). The REACH gift widens it.
inline constexpr float GRAZE_RADIUS = 34.0f;
inline constexpr float REACH_GRAZE_RADIUS = 46.0f;
// PULSE clears the bullets within this distance of the soul (plus their own
// size). The TIDE gift widens it.
inline constexpr float PULSE_RADIUS = 170.0f;
inline constexpr float TIDE_PULSE_RADIUS = 240.0f;
inline constexpr std::size_t TRAIL_LENGTH = 14;
inline constexpr float PHASE_BEATS = 32.0f;

// Rank of a won fight, 0..3 for C, B, A, S.
std::uint8_t rank_for(std::uint32_t hits, std::uint32_t grazes, std::uint32_t goal);
// "C", "B", "A", "S".
std::string_view rank_letter(std::uint8_t rank);

struct Battle {
    // Hot, frequently written state first; the bullet records last, so that a
    // copy moves the fixed part plus exactly the live bullets.
    Arena arena;
    Vec2 soul;
    Motion motion;
    float elapsed = 0.0f;
    float invulnerable = 0.0f;
    float resonance = 0.0f;
    std::uint32_t hp = 0;
    std::uint32_t max_hp = 0;
    std::uint32_t grazes = 0;
    std::uint32_t hits = 0;
    std::int64_t next_step = 0;
    std::int32_t phase = 0;
    std::int32_t warden = 0;
    Difficulty difficulty = Difficulty::Normal;
    Outcome outcome = Outcome::Fighting;
    bool warned = false;
    Gifts gifts;
    // Newest first; trail_size of them are valid.
    std::array<Vec2, TRAIL_LENGTH> trail{};
    std::uint32_t trail_size = 0;
    // Read-only sheets shared by every copy, one per phase (missing phases fire
    // no lead cues). They must outlive the battle and its copies.
    std::span<const Sheet> sheets;
    InlineVector<Event, 16> events;
    BulletList bullets;

    // A fresh fight of warden 0..6 against the given phase sheets.
    static Battle create(int warden, Difficulty difficulty, Gifts gifts, std::span<const Sheet> sheets);

    // Advances the fight by dt seconds; fills `events` with what happened. A
    // dt that is not a finite number counts as 0: the clock it would poison
    // is never recovered, and every phase and step is counted from it.
    void update(const BattleInput& input, float dt);

    float seconds_per_beat() const;
    float beats() const;
    int phase_count() const;
    // Whether the movement rule stays in force through the next `frames`
    // updates of dt each (no phase change to another rule on the way).
    bool rule_holds_for(int frames, float dt) const;
    Rule rule() const { return motion.rule(); }
    // The rule that takes over at the next phase, during the last 4 beats of a
    // phase when a next phase exists and brings a different rule.
    std::optional<Rule> warning() const;
    // Beats elapsed over the whole fight's beats, 0..1.
    float progress() const;
    bool shielded() const { return gifts.has(Gift::Shield) && resonance >= 1.0f; }
    bool can_pulse() const { return gifts.has(Gift::Pulse) && resonance >= 1.0f; }
    float graze_radius() const { return gifts.has(Gift::Reach) ? REACH_GRAZE_RADIUS : GRAZE_RADIUS; }
    float pulse_radius() const { return gifts.has(Gift::Tide) ? TIDE_PULSE_RADIUS : PULSE_RADIUS; }
    // The rank this fight earns if won, by hits, grazes and the warden's goal.
    std::uint8_t rank() const;
    std::span<const Vec2> trail_positions() const { return {trail.data(), trail_size}; }
    FireContext fire_context() const;

  private:
    // The phase a beat count lies in (not checked against the phase count),
    // saturating: 0 for NaN, the largest int for a count beyond it.
    static int phase_at(float beats_now);
    void enter_phase(int new_phase);
    void fire_steps(float beats_now);
    void take_hit();
};

// The context the patterns see for a motion, arena and soul.
FireContext fire_context_for(const Motion& motion, Vec2 half_size, Vec2 soul, Difficulty difficulty, float tempo);

}  // namespace velorinth
