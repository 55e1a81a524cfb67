// The bot's look-ahead search over a shared field and the futures' own nodes.
//
// A plain search copies the whole battle for every candidate and runs every
// bullet in every copy, although a move changes only the soul: where the
// bullets fly, which of them leave the arena and what the patterns fire is
// the same in every future, but for the shots aimed at the soul. So the
// search runs one copy of the battle, the field, a level ahead (firing no
// aimed shot, moving no soul), keeps each frame's bullets sorted by x, and a
// future carries only its soul, its rule's state, the shots aimed at it and
// which shared bullets it grazed. A frame of a future then costs its rule's
// step and the few bullets near its soul instead of a pass over them all.
//
// The futures, their scores and the move are exactly those of the plain
// search (the bot's tests hold one to the other): every test below is the
// battle's own (Bullet::hits, the graze's within_distance, Motion::advance)
// on the same numbers, and what is skipped is only what cannot pass them.
#include "fight/search.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace velorinth::bot {

namespace {

constexpr float DT = 1.0f / 60.0f;
constexpr std::uint32_t FIRST_MOVES = 18;
// The danger term's distance: never below this, and this large with no bullet.
constexpr float CLOSEST_GAP = 4.0f;
constexpr float NO_BULLET_GAP = std::numeric_limits<float>::max();

// What every future of one search shares from the battle's gifts.
struct Gifted {
    float graze_radius = 0.0f;
    float tide = 1.0f;
    bool shield = false;
};

// Candidate `index` of a level: direction-major, throttle off before on.
BattleInput candidate_input(const Style& style, std::uint32_t index, std::uint32_t throttles) {
    return {style.directions[index / throttles], throttles == 2 && index % 2 == 1, false};
}

// Slot `index` of a pool, set to a copy of `source`; the pool only grows, so
// warmed-up slots keep their storage.
template <class T>
T& place(std::vector<T>& pool, std::size_t index, const T& source) {
    if (index < pool.size()) {
        pool[index] = source;
    } else {
        pool.push_back(source);
    }
    return pool[index];
}

template <class List>
bool contains(const List& list, std::uint32_t tag) {
    return std::find(list.begin(), list.end(), tag) != list.end();
}

void start_field(Field& field, const Battle& battle) {
    field.battle = battle;
    const auto count = static_cast<std::uint32_t>(battle.bullets.size());
    field.tags.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        field.tags[i] = i;
    field.next_tag = count;
}

// The bucket of an x: a non-decreasing function of x, 0 below the span and
// for NaN, the last bucket above it.
std::uint32_t bucket_of(const FieldFrame& frame, float x) {
    const float at = (x - frame.bucket_origin) * frame.bucket_scale;
    if (!(at > 0.0f)) return 0;
    return at < static_cast<float>(FieldFrame::BUCKETS - 1) ? static_cast<std::uint32_t>(at) : FieldFrame::BUCKETS - 1;
}

void index_buckets(FieldFrame& frame) {
    const std::size_t count = frame.bullets.size();
    frame.bucket_origin = count > 0 ? frame.xs.front() : 0.0f;
    const float span = count > 0 ? frame.xs[count - 1] - frame.bucket_origin : 0.0f;
    frame.bucket_scale = span > 0.0f && std::isfinite(span) ? static_cast<float>(FieldFrame::BUCKETS) / span : 0.0f;
    std::uint32_t entry = 0;
    for (std::uint32_t bucket = 0; bucket <= FieldFrame::BUCKETS; ++bucket) {
        while (entry < count && bucket_of(frame, frame.xs[entry]) < bucket)
            ++entry;
        frame.bucket_start[bucket] = entry;
    }
}

// The first bullet at or after x in the order of x (std::lower_bound's
// answer): every one before its bucket's start lies in an earlier bucket, so
// below x.
std::size_t first_at_or_after(const FieldFrame& frame, float x) {
    std::size_t i = frame.bucket_start[bucket_of(frame, x)];
    while (i < frame.bullets.size() && frame.xs[i] < x)
        ++i;
    return i;
}

// Keeps a frame's active shared bullets for the futures, in order of x. A
// bullet at a NaN place is left out: it can neither touch nor graze a soul,
// and the nearest-bullet term ignores it (the minimum passes it by, and "any
// bullet" changes nothing while the term is at its largest).
void keep_frame(FieldFrame& frame, const Field& field, float ring) {
    const BulletList& bullets = field.battle.bullets;
    frame.order.clear();
    for (std::uint32_t i = 0; i < bullets.size(); ++i) {
        const Bullet& b = bullets[i];
        if (b.telegraph > 0.0f || std::isnan(b.x) || std::isnan(b.y)) continue;
        frame.order.emplace_back(b.x, i);
    }
    std::sort(frame.order.begin(), frame.order.end());
    frame.bullets.clear();
    frame.tags.clear();
    frame.xs.clear();
    frame.ys.clear();
    frame.reaches.clear();
    frame.widest_reach = 0.0f;
    frame.largest_size = 0.0f;
    for (const auto& [x, i] : frame.order) {
        const Bullet& b = bullets[i];
        const float reach = bullet_detail::reach(b, ring);
        frame.bullets.push_back(b);
        frame.tags.push_back(field.tags[i]);
        frame.xs.push_back(b.x);
        frame.ys.push_back(b.y);
        frame.reaches.push_back(reach);
        frame.widest_reach = std::max(frame.widest_reach, reach);
        frame.largest_size = std::max(frame.largest_size, b.size());
    }
    constexpr float FAR = std::numeric_limits<float>::infinity();
    for (std::size_t pad = 0; pad < FieldFrame::PAD; ++pad) {
        frame.xs.push_back(FAR);
        frame.ys.push_back(FAR);
        frame.reaches.push_back(-1.0f);
    }
    index_buckets(frame);
}

// Runs the field through the next level's frames.
void advance_field(Field& field, float ring) {
    Battle& battle = field.battle;
    field.shots.clear();
    for (FieldFrame& frame : field.frames) {
        const bool fighting = battle.outcome == Outcome::Fighting;
        const auto first_shot = static_cast<std::uint32_t>(field.shots.size());
        battle.update_field(DT, field.shots);
        frame.kind = !fighting                             ? FieldFrame::Kind::Still
                     : battle.outcome == Outcome::Fighting ? FieldFrame::Kind::Moving
                                                           : FieldFrame::Kind::Won;
        frame.shift.reset();
        for (const Event& event : battle.events) {
            if (event.kind == EventKind::RuleShift) frame.shift = event.rule;
        }
        // A change of rule and the win clear every bullet; what the frame
        // fired follows those it kept.
        if (frame.shift || frame.kind == FieldFrame::Kind::Won) field.tags.clear();
        while (field.tags.size() < battle.bullets.size())
            field.tags.push_back(field.next_tag++);
        if (frame.kind == FieldFrame::Kind::Moving) advance_bullets(battle.bullets, field.tags, DT, battle.arena.size);
        frame.arena_size = battle.arena.size;
        frame.arena_target = battle.arena.target;
        frame.first_shot = first_shot;
        frame.shot_count = static_cast<std::uint32_t>(field.shots.size()) - first_shot;
        keep_frame(frame, field, ring);
    }
}

// The shared bullets of a frame near a soul: the graze and hit tests of the
// battle's own frame, on the bullets that may reach the soul (as the battle
// picks them), with the node's own record of what it grazed and cleared.
// The bullets from `first` on (in order of x) whose x is at most `last`, and
// a few after them, that may reach a soul on both axes (as the battle's own
// frame picks them), as a mask of four starting at `first`.
int may_reach_four(const FieldFrame& frame, std::size_t first, Vec2 soul) {
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 dx = _mm_and_ps(_mm_sub_ps(_mm_set1_ps(soul.x), _mm_loadu_ps(&frame.xs[first])), magnitude);
    const __m128 dy = _mm_and_ps(_mm_sub_ps(_mm_set1_ps(soul.y), _mm_loadu_ps(&frame.ys[first])), magnitude);
    const __m128 reach = _mm_loadu_ps(&frame.reaches[first]);
    return _mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(dx, reach), _mm_cmple_ps(dy, reach)));
#else
    int mask = 0;
    for (std::size_t lane = 0; lane < 4; ++lane) {
        const float reach = frame.reaches[first + lane];
        const bool near =
            (std::abs(soul.x - frame.xs[first + lane]) <= reach) & (std::abs(soul.y - frame.ys[first + lane]) <= reach);
        mask |= near ? 1 << lane : 0;
    }
    return mask;
#endif
}

// The shared bullets of a frame near a soul: the graze and hit tests of the
// battle's own frame, on the bullets that may reach the soul (as the battle
// picks them), with the node's own record of what it grazed and cleared.
template <class OnGraze>
bool meet_shared(Node& node, const FieldFrame& frame, float graze_radius, bool check_hit, bool touching,
                 OnGraze& on_graze) {
    const Vec2 soul = node.soul;
    // Every bullet that may reach lies within its reach on x; one more unit
    // keeps the window's own rounding out of the question.
    const float window = frame.widest_reach + 1.0f;
    const std::size_t count = frame.bullets.size();
    for (std::size_t first = first_at_or_after(frame, soul.x - window);
         first < count && frame.xs[first] <= soul.x + window; first += 4) {
        for (int mask = may_reach_four(frame, first, soul); mask != 0; mask &= mask - 1) {
            const std::size_t i = first + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
            const std::uint32_t tag = frame.tags[i];
            if (!node.cleared.empty() && contains(node.cleared, tag)) continue;
            Bullet b = frame.bullets[i];
            if (b.shape == Shape::Round && !b.grazed) b.grazed = contains(node.grazed, tag);
            auto graze_shared = [&](Vec2 position) {
                node.grazed.push_back(tag);
                on_graze(position);
            };
            bullet_detail::near_soul(b, soul, graze_radius, SOUL_HIT_RADIUS, check_hit, touching, graze_shared);
        }
    }
    return touching;
}

// A hit taken under SHIELD: the battle clears the active bullets near the
// soul, which for the shared ones means this node no longer sees them.
void clear_near(Node& node, const FieldFrame& frame) {
    const Vec2 at = node.soul;
    remove_active(node.aimed, [at](const Bullet& b) { return centre_within(b, at, HIT_CLEAR_RADIUS); });
    for (std::size_t i = 0; i < frame.bullets.size(); ++i) {
        if (centre_within(frame.bullets[i], at, HIT_CLEAR_RADIUS) && !contains(node.cleared, frame.tags[i])) {
            node.cleared.push_back(frame.tags[i]);
        }
    }
}

// One frame of a future (Battle::update's steps that depend on the soul, in
// its order); false when the soul lost a hit point.
bool step_node(Node& node, const BattleInput& input, const FieldFrame& frame, const Field& field,
               const Gifted& gifted) {
    if (frame.kind == FieldFrame::Kind::Still) return true;
    if (frame.kind == FieldFrame::Kind::Won) {
        node.aimed.clear();
        return true;
    }
    node.invulnerable = std::max(node.invulnerable - DT, 0.0f);
    if (frame.shift) {
        node.motion = Motion::for_rule(*frame.shift, frame.arena_target, node.soul);
        node.aimed.clear();
        node.invulnerable = std::max(node.invulnerable, RULE_SHIFT_GRACE);
    }
    node.soul = node.motion.advance({input.direction, input.throttle}, DT, frame.arena_size, node.soul);
    for (std::uint32_t i = 0; i < frame.shot_count; ++i)
        node.aimed.push_back(aimed_bullet(field.shots[frame.first_shot + i], node.soul));

    const bool check_hit = node.invulnerable <= 0.0f;
    auto on_graze = [&](Vec2) {
        node.grazes += 1;
        node.resonance += GRAZE_RESONANCE * gifted.tide;
    };
    bool touching = !node.aimed.empty() && step_bullets(node.aimed, DT, frame.arena_size, node.soul,
                                                        gifted.graze_radius, SOUL_HIT_RADIUS, check_hit, on_graze);
    touching = meet_shared(node, frame, gifted.graze_radius, check_hit, touching, on_graze);
    node.resonance = std::min(node.resonance + RESONANCE_PER_SECOND * gifted.tide * DT, 1.0f);
    if (!touching) return true;
    if (!gifted.shield || node.resonance < 1.0f) return false;
    node.invulnerable = HIT_GRACE;
    clear_near(node, frame);
    node.resonance = 0.0f;
    return true;
}

float gap_to(Vec2 soul, float x, float y, float size) {
    const float dx = soul.x - x;
    const float dy = soul.y - y;
    return std::sqrt(dx * dx + dy * dy) - size;
}

// Closeness to the nearest active bullet, as the danger term reads it: the
// smallest (distance − size), at least CLOSEST_GAP, NO_BULLET_GAP with none.
// The shared bullets are walked outward from the soul on x; a bullet |dx|
// away is at least |dx| − (the largest size) away, so each side stops where
// that bound passes the nearest so far, and both stop once it is down to
// CLOSEST_GAP.
float nearest_gap(const Node& node, const FieldFrame& frame) {
    const Vec2 soul = node.soul;
    float m = NO_BULLET_GAP;
    bool any = false;
    for (const Bullet& b : node.aimed) {
        if (b.telegraph > 0.0f) continue;
        any = true;
        m = std::min(m, gap_to(soul, b.x, b.y, b.size()));
    }
    const auto visit = [&](std::size_t i) {
        if (!node.cleared.empty() && contains(node.cleared, frame.tags[i])) return;
        any = true;
        m = std::min(m, gap_to(soul, frame.xs[i], frame.ys[i], frame.bullets[i].size()));
    };
    const std::size_t middle = first_at_or_after(frame, soul.x);
    for (std::size_t i = middle; i < frame.bullets.size() && !(any && m <= CLOSEST_GAP); ++i) {
        if (std::abs(soul.x - frame.xs[i]) - frame.largest_size > m) break;
        visit(i);
    }
    for (std::size_t i = middle; i > 0 && !(any && m <= CLOSEST_GAP);) {
        --i;
        if (std::abs(soul.x - frame.xs[i]) - frame.largest_size > m) break;
        visit(i);
    }
    return any ? std::max(m, CLOSEST_GAP) : m;
}

// Runs every candidate move from one node of the level for the level's frames
// and records where each leads. Candidates whose input the rule reads the
// same way (while the rule holds for the whole level) would replay the same
// frames: they share the first one's simulation and its next node.
void expand(Search& search, std::uint32_t node_index, const Style& style, std::uint32_t throttles, bool readings_hold,
            const Gifted& gifted) {
    const auto candidates = static_cast<std::uint32_t>(style.directions.size()) * throttles;
    const Node& parent = search.nodes[node_index];
    const Field& field = search.field;
    Expansion* out = &search.expansions[node_index * candidates];
    std::vector<InputReading>& readings = search.readings;
    readings.clear();
    for (std::uint32_t candidate = 0; candidate < candidates; ++candidate) {
        const BattleInput input = candidate_input(style, candidate, throttles);
        readings.push_back(parent.motion.reading({input.direction, input.throttle}));
        if (readings_hold) {
            const auto same = std::find(readings.begin(), readings.end() - 1, readings.back());
            if (same != readings.end() - 1) {
                out[candidate] = out[same - readings.begin()];
                continue;
            }
        }
        Node& child = place(search.next_nodes, search.next_count, parent);
        bool lost = false;
        for (const FieldFrame& frame : field.frames) {
            if (!step_node(child, input, frame, field, gifted)) {
                lost = true;
                break;
            }
        }
        if (lost) {
            out[candidate] = Expansion{};
            continue;
        }
        const FieldFrame& last = field.frames.back();
        const Vec2 half = last.arena_size;
        out[candidate] = {static_cast<std::uint32_t>(search.next_count),
                          static_cast<float>(child.grazes - parent.grazes), nearest_gap(child, last),
                          0.02f * (std::fabs(child.soul.x) / half.x + std::fabs(child.soul.y) / half.y)};
        ++search.next_count;
    }
}

// Walks the survivors best first (by score, highest first; equal scores in
// their order) and keeps a future only while fewer than `keep` futures of its
// first move were kept before it. The same futures in the same order as
// sorting every survivor stably and walking them, but only the kept ones are
// sorted: one pass finds each first move's best `keep` (a later survivor
// passes an earlier one only with a higher score), then those few are put in
// order. Scores are never NaN, so "higher" orders them strictly.
void keep_the_best_of_every_first_move(Search& search, std::uint32_t keep) {
    const std::vector<Future>& survivors = search.survivors;
    std::vector<std::uint32_t>& kept = search.kept;
    kept.assign(static_cast<std::size_t>(FIRST_MOVES) * keep, 0);
    std::uint32_t counts[FIRST_MOVES] = {};
    for (std::uint32_t i = 0; i < survivors.size(); ++i) {
        const std::uint32_t move = survivors[i].first_move_index;
        if (move >= FIRST_MOVES || keep == 0) continue;
        std::uint32_t* best = &kept[static_cast<std::size_t>(move) * keep];
        std::uint32_t& count = counts[move];
        const float score = survivors[i].score;
        std::uint32_t at = count;
        while (at > 0 && score > survivors[best[at - 1]].score)
            --at;
        if (at == keep) continue;
        for (std::uint32_t j = std::min(count, keep - 1); j > at; --j)
            best[j] = best[j - 1];
        best[at] = i;
        count = std::min(count + 1, keep);
    }
    std::size_t total = 0;
    for (std::uint32_t move = 0; move < FIRST_MOVES; ++move) {
        for (std::uint32_t j = 0; j < counts[move]; ++j)
            kept[total++] = kept[static_cast<std::size_t>(move) * keep + j];
    }
    kept.resize(total);
    std::sort(kept.begin(), kept.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (survivors[a].score != survivors[b].score) return survivors[a].score > survivors[b].score;
        return a < b;
    });
    search.futures.clear();
    for (std::uint32_t i : kept)
        search.futures.push_back(survivors[i]);
}

}  // namespace

void choose_first_move_of_the_best_surviving_future(BattleInput& move, const Battle& battle, const Style& style,
                                                    Search& search) {
    const BattleInput no_input{};
    if (style.lookahead == 0) {
        move = no_input;
        return;
    }
    const std::uint32_t throttles = style.try_throttle ? 2 : 1;
    const auto candidates = static_cast<std::uint32_t>(style.directions.size()) * throttles;
    const Gifted gifted{battle.graze_radius(), battle.tide(), battle.gifts.has(Gift::Shield)};
    const float ring = std::max(gifted.graze_radius, SOUL_HIT_RADIUS);

    // The root: the battle as it stands, the soul taken as hittable even
    // while it is immune.
    start_field(search.field, battle);
    Node root;
    root.soul = battle.soul;
    root.motion = battle.motion;
    root.invulnerable = 0.0f;
    root.resonance = battle.resonance;
    root.grazes = battle.grazes;
    place(search.nodes, 0, root);
    search.node_count = 1;
    std::vector<Future>& futures = search.futures;
    std::vector<Future>& survivors = search.survivors;
    futures.assign(1, Future{0, 0, 0.0f});

    for (std::uint32_t level = 0; level < style.lookahead; ++level) {
        const bool readings_hold = search.field.battle.rule_holds_for(FRAMES_PER_LEVEL, DT);
        advance_field(search.field, ring);
        search.next_count = 0;
        search.expansions.resize(search.node_count * candidates);
        search.expanded.assign(search.node_count, false);
        survivors.clear();
        for (const Future& parent : futures) {
            if (!search.expanded[parent.node]) {
                expand(search, parent.node, style, throttles, readings_hold, gifted);
                search.expanded[parent.node] = true;
            }
            const Expansion* options = &search.expansions[parent.node * candidates];
            for (std::uint32_t candidate = 0; candidate < candidates; ++candidate) {
                const Expansion& option = options[candidate];
                if (option.node == Expansion::LOST) continue;
                const float score = parent.score + style.graze_weight * option.grazes_gained -
                                    style.danger_weight / option.nearest_gap - option.centre_pull;
                survivors.push_back({option.node, level == 0 ? candidate : parent.first_move_index, score});
            }
        }
        if (survivors.empty()) {
            move = level == 0 ? no_input : candidate_input(style, futures.front().first_move_index, throttles);
            move.pulse = level < 3 && battle.gifts.has(Gift::Pulse) && battle.resonance >= 1.0f;
            return;
        }
        keep_the_best_of_every_first_move(search, style.keep);
        std::swap(search.nodes, search.next_nodes);
        search.node_count = search.next_count;
    }
    move = candidate_input(style, futures.front().first_move_index, throttles);
}

void choose_first_move_of_the_best_surviving_future(BattleInput& move, const Battle& battle, const Style& style) {
    Search search;
    choose_first_move_of_the_best_surviving_future(move, battle, style, search);
}

}  // namespace velorinth::bot
