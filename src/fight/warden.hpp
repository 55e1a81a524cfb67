// The warden roster: the fixed data every other module looks up by warden
// index (LUMEN .. COMPOSER below), the movement rules with their texts, the
// gifts, the difficulties and every line of dialogue.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "canvas/vec2.hpp"

namespace velorinth {

// A warden is an index into the roster, in the order the player meets them;
// the chapter map's rooms, the save's ranks and every table keyed by warden
// use the same index. Wardens stay plain ints (not an enum) because they are
// stored, looped over and used as indices everywhere.
inline constexpr int LUMEN = 0;
inline constexpr int TESS = 1;
inline constexpr int DRIFT = 2;
inline constexpr int QUADRA = 3;
inline constexpr int FERRUM = 4;
inline constexpr int MARA = 5;
// The last warden borrows every other warden's rule, one per phase.
inline constexpr int COMPOSER = 6;
inline constexpr int WARDEN_COUNT = 7;

// The movement rule a warden imposes, by its number in rule tables.
enum class Rule : std::uint8_t { Free = 0, Rails = 1, Coast = 2, Cells = 3, Grip = 4, Rudder = 5 };
inline constexpr int RULE_COUNT = 6;

struct RuleText {
    std::string_view name;
    std::string_view tagline;
    std::string_view explanation;
};

// Name, tagline and explanation shown when a phase begins.
const RuleText& rule_text(Rule rule);

// The arena half-size (half-width, half-height) that belongs to a rule; the
// arena eases towards it when the Composer switches rule.
Vec2 rule_arena(Rule rule);

// The Composer's rule for each of its six phases.
inline constexpr std::array<Rule, 6> COMPOSER_RULES = {Rule::Free,  Rule::Rails, Rule::Coast,
                                                       Rule::Cells, Rule::Grip,  Rule::Rudder};

// A reward a beaten warden hands over.
enum class Gift : std::uint8_t { Pulse = 0, Shard = 1, Shield = 2, Reach = 3, Tide = 4 };
inline constexpr int GIFT_COUNT = 5;

struct GiftText {
    std::string_view label;
    std::string_view description;
};

const GiftText& gift_text(Gift gift);

// The gifts a soul brings into a fight. Only membership and the number of
// shards matter to a fight, so the list is kept as a count per gift: a few
// bytes that copy with the battle.
struct Gifts {
    std::array<std::uint8_t, GIFT_COUNT> counts{};

    Gifts() = default;
    Gifts(std::initializer_list<Gift> gifts) {
        for (Gift gift : gifts)
            add(gift);
    }
    void add(Gift gift) {
        auto& count = counts[static_cast<std::size_t>(gift)];
        if (count < UINT8_MAX) ++count;
    }
    bool has(Gift gift) const { return counts[static_cast<std::size_t>(gift)] > 0; }
    std::uint32_t shards() const { return counts[static_cast<std::size_t>(Gift::Shard)]; }
    friend bool operator==(const Gifts&, const Gifts&) = default;
};

enum class Difficulty : std::uint8_t { Gentle = 0, Normal = 1, Fierce = 2 };

// The settings file stores a difficulty by these exact lower-case keys.
std::optional<Difficulty> difficulty_from_key(std::string_view key);
std::string_view difficulty_key(Difficulty difficulty);
// How much faster the attack patterns run: 0.78, 1.0, 1.15.
float difficulty_speed_scale(Difficulty difficulty);

enum class Speaker : std::uint8_t { Warden, Narrator, Soul };

struct Line {
    Speaker speaker;
    std::string_view text;
};

struct Warden {
    std::string_view key;
    std::string_view name;
    std::string_view title;
    Rule rule;  // the Composer's entry holds its first phase's rule
    float tempo;
    Vec2 arena;  // starting half-width and half-height
    int phases;
    std::optional<Gift> gift;
    std::uint32_t graze_goal;
    std::span<const Line> meeting;
    std::span<const Line> beaten;
    Line defeat;
};

// The roster entry of warden 0..6; any other index is a programming error.
const Warden& warden_info(int index);

// The rule in force during a phase: the warden's own, or the Composer's list.
Rule phase_rule(int warden_index, int phase);

}  // namespace velorinth
