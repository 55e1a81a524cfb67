// The dodging bot's look-ahead search: from a battle, every candidate move is
// run for a level of 6 frames, the best futures of every first move are kept,
// and so on for the style's levels; the move is the first move of the best
// future. The futures of one search differ only in the soul and what it did;
// everything else of the battle is simulated once for all of them (the field).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fight/battle.hpp"

namespace velorinth::bot {

struct Style {
    std::string name;
    std::vector<Vec2> directions;
    std::uint32_t keep = 0;
    std::uint32_t lookahead = 0;  // levels of 6 frames each
    float graze_weight = 0.0f;
    float danger_weight = 0.0f;
    bool try_throttle = false;
};

inline constexpr int FRAMES_PER_LEVEL = 6;

// What of a battle differs between the futures of one search. A future's
// battle is its node together with the field at the same frame: the field
// holds the clock, the arena, phase and rule changes and the shared bullets
// (every bullet that was in the battle when the search began, and every later
// one fired without aiming at the soul), which no input changes.
struct Node {
    Vec2 soul;
    Motion motion;
    float invulnerable = 0.0f;
    float resonance = 0.0f;
    std::uint32_t grazes = 0;
    // The shots aimed at this soul since the search began: its own bullets.
    InlineVector<Bullet, 32> aimed;
    // Tags of the shared bullets this soul grazed, and of those a hit taken
    // under SHIELD cleared away, during the search.
    InlineVector<std::uint32_t, 32> grazed;
    InlineVector<std::uint32_t, 8> cleared;
};

// The field after one of its frames.
struct FieldFrame {
    enum class Kind : std::uint8_t {
        Moving,  // the fight went on
        Won,     // the fight was won this frame: every bullet is gone, nothing moved
        Still,   // the fight was over before the frame: nothing happened
    };
    Kind kind = Kind::Moving;
    std::optional<Rule> shift;  // the rule that took over this frame
    Vec2 arena_size;
    Vec2 arena_target;
    // This frame's aimed shots, in Field::shots.
    std::uint32_t first_shot = 0;
    std::uint32_t shot_count = 0;
    // The active shared bullets after the frame in order of x, their tags,
    // and as columns for the lookups (padded with PAD entries that reach
    // nothing, for reads four at a time).
    static constexpr std::size_t PAD = 4;
    std::vector<Bullet> bullets;
    std::vector<std::uint32_t> tags;
    std::vector<float> xs;
    std::vector<float> ys;
    std::vector<float> reaches;  // how near on both axes each may touch or graze a soul
    float widest_reach = 0.0f;
    float largest_size = 0.0f;
    // Where to start looking for an x: the span of x cut into equal buckets,
    // and for each the first bullet of that bucket or a later one.
    static constexpr std::uint32_t BUCKETS = 64;
    float bucket_origin = 0.0f;
    float bucket_scale = 0.0f;
    std::array<std::uint32_t, BUCKETS + 1> bucket_start{};
    // The order of x, while it is worked out.
    std::vector<std::pair<float, std::uint32_t>> order;
};

// The part of the battle every future of a search shares, run one level ahead
// of the futures at a time.
struct Field {
    Battle battle;                    // its bullets are the shared ones; its soul stands for no one
    std::vector<std::uint32_t> tags;  // one per shared bullet, unique within the search
    std::uint32_t next_tag = 0;
    std::vector<AimedShot> shots;  // fired during the current level
    std::array<FieldFrame, FRAMES_PER_LEVEL> frames;
};

// One branch of the search. Branches that reached the same future share it:
// `node` indexes the search's distinct nodes of the branch's level. Its first
// move is the candidate `first_move_index` of the first level (the root's
// is no input).
struct Future {
    std::uint32_t node = 0;
    std::uint32_t first_move_index = 0;
    float score = 0.0f;
};

// What one candidate move does from one node: the node it leads to (an index
// among the next level's nodes, or LOST when the soul lost a hit point) and
// the terms its score is built from.
struct Expansion {
    static constexpr std::uint32_t LOST = 0xffffffffu;
    std::uint32_t node = LOST;
    float grazes_gained = 0.0f;
    float nearest_gap = 0.0f;
    float centre_pull = 0.0f;
};

// Reusable storage of the search, so that a fight's thousands of choices
// allocate nothing once warmed up. The nodes live in two pools, the current
// level's and the next one's; only the first `*_count` are in use.
struct Search {
    Field field;
    std::vector<Node> nodes;
    std::vector<Node> next_nodes;
    std::size_t node_count = 0;
    std::size_t next_count = 0;
    std::vector<Expansion> expansions;   // candidates per node, node-major
    std::vector<bool> expanded;          // per node of the current level
    std::vector<InputReading> readings;  // of one node's candidates
    std::vector<Future> futures;
    std::vector<Future> survivors;
    std::vector<std::uint32_t> kept;  // survivors kept for the next level
};

// Replaces `move` with the input to apply for the next 6 frames.
void choose_first_move_of_the_best_surviving_future(BattleInput& move, const Battle& battle, const Style& style,
                                                    Search& search);
void choose_first_move_of_the_best_surviving_future(BattleInput& move, const Battle& battle, const Style& style);

}  // namespace velorinth::bot
