// The dodging bot's search, its fights and the survey over every warden.
#include "fight/bot.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "fight/pattern.hpp"
#include "fight/warden.hpp"

namespace velorinth::bot {

namespace {

// Picks the bot's moves by simulating copies of a Battle ahead, plays whole fights with those
// moves, and turns the finished runs into graze goals. A search grows futures one level at a time
// and ranks them by grazes, nearness to bullets and distance from the centre, reusing the pools in
// a Search between decisions. A fight asks it for a new move once per level's worth of frames. The
// survey spreads such fights over threads, each with its own Battle and Search, and restores job
// order before the summaries read the runs.
constexpr float DT = 1.0f / 60.0f;
constexpr int FRAMES_PER_LEVEL = 6;
// Size of the per-first-move quota table: nine directions with throttle off and on make 18
// candidates.
constexpr std::uint32_t FIRST_MOVES = 18;

std::vector<Vec2> nine_directions() {
    // The diagonals use 0.7 so their length is about 0.99, close to a straight move's 1. Standing
    // still comes first, so the stable sort favours it when scores tie on the first level.
    return {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0.7f, 0.7f}, {-0.7f, 0.7f}, {0.7f, -0.7f}, {-0.7f, -0.7f}};
}
std::vector<Vec2> rail_directions() {
    return {{0, 0}, {1, 0}, {-1, 0}};
}

// Closeness to the nearest active bullet, as the danger term reads it.
float nearest_bullet_gap(const Battle& battle) {
    float m = std::numeric_limits<float>::max();
    bool any = false;
    const Vec2 soul = battle.soul;
    for (const Bullet& b : battle.bullets) {
        // A bullet still in its telegraph is left out, so it adds no danger yet.
        if (b.telegraph > 0.0f) continue;
        any = true;
        const float dx = soul.x - b.x;
        const float dy = soul.y - b.y;
        m = std::min(m, std::sqrt(dx * dx + dy * dy) - b.size());
    }
    // The floor of 4 keeps the later division by the gap finite and positive even when the soul
    // overlaps a bullet and the raw gap is zero or negative. With no active bullet the gap stays
    // at the largest float, which makes the danger term practically zero.
    return any ? std::max(m, 4.0f) : m;
}

// Candidate `index` of a level: direction-major, throttle off before on.
BattleInput candidate_input(const Style& style, std::uint32_t index, std::uint32_t throttles) {
    // With two throttles, index 5 gives direction 5 / 2 = 2, which is left, and throttle on
    // because 5 is odd. Pulse stays false, so the search never simulates a PULSE.
    return {style.directions[index / throttles], throttles == 2 && index % 2 == 1, false};
}

// Slot `index` of a pool of battles, set to a copy of `source`; the pool only
// grows, so warmed-up slots keep their storage.
Battle& place(std::vector<Battle>& pool, std::size_t index, const Battle& source) {
    if (index < pool.size()) {
        pool[index] = source;
    } else {
        pool.push_back(source);
    }
    return pool[index];
}

// Runs every candidate move from one battle of the level for a level's frames
// and records where each leads. Candidates whose input the rule reads the
// same way (while the rule holds for the whole level) would replay the same
// frames: they share the first one's simulation and its next battle.
void expand(Search& search, std::uint32_t battle_index, const Style& style, std::uint32_t throttles) {
    const auto candidates = static_cast<std::uint32_t>(style.directions.size()) * throttles;
    // This reference stays valid while children are added, because they go into next_battles, a
    // separate pool.
    const Battle& parent = search.battles[battle_index];
    const bool readings_hold = parent.rule_holds_for(FRAMES_PER_LEVEL, DT);
    // Each battle owns a row of `candidates` entries; the caller sizes the table before calling.
    Expansion* out = &search.expansions[battle_index * candidates];
    std::vector<InputReading>& readings = search.readings;
    readings.clear();
    for (std::uint32_t candidate = 0; candidate < candidates; ++candidate) {
        const BattleInput input = candidate_input(style, candidate, throttles);
        readings.push_back(parent.motion.reading({input.direction, input.throttle}));
        // If the rule may change within the level, equal readings now could differ later, so every
        // candidate is simulated.
        if (readings_hold) {
            const auto same = std::find(readings.begin(), readings.end() - 1, readings.back());
            if (same != readings.end() - 1) {
                // One reading is pushed per candidate, shared or not, so a position in `readings`
                // is also a candidate index. The copied entry may be a loss as well.
                out[candidate] = out[same - readings.begin()];
                continue;
            }
        }
        Battle& child = place(search.next_battles, search.next_count, parent);
        const auto hp = child.hp;
        const auto grazes = child.grazes;
        bool lost = false;
        for (int frame = 0; frame < FRAMES_PER_LEVEL; ++frame) {
            child.update(input, DT);
            // Losing any hit points ends this future, even when the fight itself would go on.
            if (child.hp < hp) {
                lost = true;
                break;
            }
        }
        if (lost) {
            // next_count is not advanced, so the next simulated candidate overwrites this slot.
            out[candidate] = Expansion{};
            continue;
        }
        const Vec2 half = child.arena.size;
        // The last value is a slight pull to the centre: 0 in the middle, and 0.02 when both
        // coordinates are half of `half`. It is small beside a graze, so it mainly separates
        // otherwise similar futures.
        out[candidate] = {static_cast<std::uint32_t>(search.next_count), static_cast<float>(child.grazes - grazes),
                          nearest_bullet_gap(child),
                          0.02f * (std::fabs(child.soul.x) / half.x + std::fabs(child.soul.y) / half.y)};
        ++search.next_count;
    }
}

}  // namespace

const std::vector<Style>& base_styles() {
    static const std::vector<Style> styles{
        {"safe", nine_directions(), 2, 12, 0.0f, 1.0f, true},    {"steady", nine_directions(), 2, 12, 1.0f, 1.0f, true},
        {"hunter", nine_directions(), 2, 12, 3.0f, 0.8f, true},  {"greedy", nine_directions(), 2, 12, 8.0f, 0.5f, true},
        {"grazer", nine_directions(), 4, 12, 25.0f, 0.3f, true},
    };
    return styles;
}

// Only sideways moves without throttle are tried, so a battle needs at most 3 simulations per
// level instead of 18.
const std::vector<Style>& rail_styles() {
    static const std::vector<Style> styles{
        {"rail-steady", rail_directions(), 12, 16, 3.0f, 0.8f, false},
        {"rail-hunter", rail_directions(), 12, 16, 10.0f, 0.5f, false},
        {"rail-deep", rail_directions(), 12, 24, 10.0f, 0.5f, false},
    };
    return styles;
}

// A beam search: every level extends each kept future by all candidates, drops those that lose hit
// points, and keeps the best few per first move. The quota is per first move so that one strong
// opening cannot crowd out the others before their later levels are seen. Only the first move of
// the winner is returned; the rest of its path is discarded and searched again at the next
// decision.
void choose_first_move_of_the_best_surviving_future(BattleInput& move, const Battle& battle, const Style& style,
                                                    Search& search) {
    const BattleInput no_input{};
    if (style.lookahead == 0) {
        move = no_input;
        return;
    }
    const std::uint32_t throttles = style.try_throttle ? 2 : 1;
    const auto candidates = static_cast<std::uint32_t>(style.directions.size()) * throttles;
    // Clears the grace time in the copy only. Otherwise bullets met while invulnerable would look
    // harmless, and the search would steer through them.
    place(search.battles, 0, battle).invulnerable = 0.0f;
    search.battle_count = 1;
    std::vector<Future>& futures = search.futures;
    std::vector<Future>& survivors = search.survivors;
    // The root's first move is a placeholder that level 0 replaces. If nothing survives level 0,
    // it is what gets returned, so the soul stands still.
    futures.assign(1, Future{0, 0, no_input, 0.0f});

    for (std::uint32_t level = 0; level < style.lookahead; ++level) {
        search.next_count = 0;
        search.expansions.resize(search.battle_count * candidates);
        // The table keeps old values when resized, so a row may be read only after this level has
        // expanded it.
        search.expanded.assign(search.battle_count, false);
        survivors.clear();
        for (const Future& parent : futures) {
            // Several futures can share one battle when their inputs read the same; it is
            // simulated once and the row reused.
            if (!search.expanded[parent.battle]) {
                expand(search, parent.battle, style, throttles);
                search.expanded[parent.battle] = true;
            }
            const Expansion* options = &search.expansions[parent.battle * candidates];
            for (std::uint32_t candidate = 0; candidate < candidates; ++candidate) {
                const Expansion& option = options[candidate];
                if (option.battle == Expansion::LOST) continue;
                Future child{option.battle, parent.first_move_index, parent.first_move, 0.0f};
                // Scores add up along the path. With graze weight 3, danger weight 0.8, 2 grazes,
                // a gap of 20 and a pull of 0.01, a level adds 6 - 0.04 - 0.01 = 5.95.
                child.score = parent.score + style.graze_weight * option.grazes_gained -
                              style.danger_weight / option.nearest_gap - option.centre_pull;
                if (level == 0) {
                    child.first_move = candidate_input(style, candidate, throttles);
                    child.first_move_index = candidate;
                }
                survivors.push_back(child);
            }
        }
        if (survivors.empty()) {
            // `futures` still holds the previous level, best first, so this follows the best path
            // that lasted longest.
            move = futures.front().first_move;
            // PULSE is asked for only when every kept future fails within the first three levels,
            // that is 18 frames or 0.3 seconds, and only when it is available and charged.
            move.pulse = level < 3 && battle.gifts.has(Gift::Pulse) && battle.resonance >= 1.0f;
            return;
        }
        // by score, highest first; equal scores keep their order
        std::vector<std::uint32_t>& order = search.order;
        // Indexes are sorted rather than the futures themselves.
        order.resize(survivors.size());
        for (std::uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return survivors[a].score > survivors[b].score; });
        // keep the best `keep` futures of every first move
        std::uint32_t kept[FIRST_MOVES] = {};
        futures.clear();
        for (std::uint32_t i : order) {
            const std::uint32_t index = survivors[i].first_move_index;
            // The bound protects the table: first moves numbered 18 or higher are dropped.
            // `style.keep` must be at least 1, since the code after this takes the front of
            // `futures`.
            if (index < FIRST_MOVES && kept[index] < style.keep) {
                ++kept[index];
                futures.push_back(survivors[i]);
            }
        }
        // The kept futures index into next_battles, so the swap makes those indexes valid for the
        // next level without copying battles. The old pool's storage is then reused.
        std::swap(search.battles, search.next_battles);
        search.battle_count = search.next_count;
    }
    move = futures.front().first_move;
    move.pulse = false;
}

// For a single decision; repeated calls do better to pass one Search and keep its storage.
void choose_first_move_of_the_best_surviving_future(BattleInput& move, const Battle& battle, const Style& style) {
    Search search;
    choose_first_move_of_the_best_surviving_future(move, battle, style, search);
}

Run play(std::uint32_t warden, Difficulty difficulty, const Gifts& gifts, const Style& style, SheetSource sheets) {
    Battle battle = Battle::create(static_cast<int>(warden), difficulty, gifts, sheets(static_cast<int>(warden)));
    const float seconds_per_beat = 60.0f / warden_info(static_cast<int>(warden)).tempo;
    Run run;
    BattleInput move{};
    Search search;
    // The limit of 21,600 frames is six minutes of fight; a run that reaches it keeps the outcome
    // Fighting.
    for (std::uint32_t frame = 0; battle.outcome == Outcome::Fighting && frame < FRAME_LIMIT; ++frame) {
        // A move is held for six frames, the same span the search simulated it for.
        if (frame % FRAMES_PER_LEVEL == 0) choose_first_move_of_the_best_surviving_future(move, battle, style, search);
        const auto hits = battle.hits;
        battle.update(move, DT);
        if (battle.hits > hits) {
            const float beat = std::floor(battle.elapsed / seconds_per_beat);
            // A float at or above this bound does not fit the integer type, and converting it
            // would be undefined, so it saturates. At 0.5 seconds per beat, a hit at 10.4 seconds
            // is stored as beat 20.
            run.hit_beats.push_back(beat >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(beat));
        }
    }
    run.style = style.name;
    run.hits = battle.hits;
    run.max_hp = battle.max_hp;
    run.grazes = battle.grazes;
    run.beats = battle.elapsed / seconds_per_beat;
    run.total_beats = warden == COMPOSER ? 192.0f : 96.0f;
    run.difficulty = difficulty;
    run.outcome = battle.outcome;
    run.warden = warden;
    return run;
}

std::uint32_t worker_count(std::uint32_t hardware_threads) {
    if (hardware_threads <= 1) return 1;
    if (hardware_threads < 8) return hardware_threads / 2;
    return 4;
}

// Workers draw jobs from a shared counter, so a long fight does not hold up the rest. `sheets` and
// `on_run_done` are called from several threads at once and must allow that.
std::vector<Run> survey_jobs(Difficulty difficulty, std::span<const Job> jobs, SheetSource sheets,
                             std::uint32_t workers, void (*on_run_done)(void*), void* context) {
    std::atomic<std::size_t> next_job{0};
    // Each worker appends only to its own list, so no lock is needed.
    std::vector<std::vector<std::pair<std::size_t, Run>>> results(workers);
    std::vector<std::thread> threads;
    const Gifts no_gifts{};
    for (std::uint32_t w = 0; w < workers; ++w) {
        try {
            threads.emplace_back([&, w] {
                // fetch_add hands each index to exactly one worker; one past the end stops it.
                for (std::size_t job = next_job.fetch_add(1); job < jobs.size(); job = next_job.fetch_add(1)) {
                    results[w].emplace_back(job, play(jobs[job].warden, difficulty, no_gifts, jobs[job].style, sheets));
                    if (on_run_done) on_run_done(context);
                }
            });
        } catch (const std::system_error&) {
            // a worker that could not start contributes no runs
        }
    }
    // The workers use this function's locals by reference, so all must finish before the lists are
    // read or the function returns.
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::pair<std::size_t, Run>> all;
    for (auto& list : results) {
        for (auto& entry : list)
            all.push_back(std::move(entry));
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Run> runs;
    runs.reserve(all.size());
    for (auto& entry : all)
        runs.push_back(std::move(entry.second));
    return runs;
}

std::vector<Run> survey_jobs(Difficulty difficulty, std::span<const Job> jobs, SheetSource sheets) {
    // The standard library reports 0 when the count is unknown, which is treated as one thread.
    const unsigned reported = std::thread::hardware_concurrency();
    return survey_jobs(difficulty, jobs, sheets, worker_count(reported == 0 ? 1 : reported));
}

std::vector<Run> survey_every_warden_without_gifts(Difficulty difficulty, std::span<const Style> styles,
                                                   SheetSource sheets) {
    std::vector<Job> jobs;
    for (std::uint32_t warden = 0; warden < static_cast<std::uint32_t>(WARDEN_COUNT); ++warden) {
        for (const Style& style : styles)
            jobs.push_back({warden, style});
    }
    return survey_jobs(difficulty, jobs, sheets);
}

std::vector<Job> jobs_with_the_rail_bots_added_for_tess() {
    std::vector<Job> jobs;
    for (std::uint32_t warden = 0; warden < static_cast<std::uint32_t>(WARDEN_COUNT); ++warden) {
        for (const Style& style : base_styles())
            jobs.push_back({warden, style});
    }
    // Appended after the base jobs, so those keep their positions in the result.
    for (const Style& style : rail_styles())
        jobs.push_back({TESS, style});
    return jobs;
}

std::vector<Run> survey_with_the_rail_bots_added_for_tess(Difficulty difficulty, SheetSource sheets) {
    // One survey over all 38 jobs: the same runs in the same order as the
    // base survey followed by Tess's rail runs, with the workers kept busy.
    const std::vector<Job> jobs = jobs_with_the_rail_bots_added_for_tess();
    return survey_jobs(difficulty, jobs, sheets);
}

// Wardens without a won run are left out, so a position in the result is not a warden number.
std::vector<Run> best_per_warden(std::span<const Run> runs) {
    std::vector<Run> best;
    for (std::uint32_t warden = 0; warden < static_cast<std::uint32_t>(WARDEN_COUNT); ++warden) {
        const Run* chosen = nullptr;
        for (const Run& run : runs) {
            if (run.warden != warden || run.outcome != Outcome::Won) continue;
            // Fewer hits win first, then more grazes: 0 hits with 10 grazes beats 1 hit with 50.
            // On a full tie the earlier run stays.
            if (!chosen || run.hits < chosen->hits || (run.hits == chosen->hits && run.grazes > chosen->grazes)) {
                chosen = &run;
            }
        }
        if (chosen) best.push_back(*chosen);
    }
    return best;
}

// An empty result means no hitless win, which differs from a hitless win with 0 grazes.
std::optional<std::uint32_t> best_hitless_grazes(std::span<const Run> runs, std::uint32_t warden) {
    std::optional<std::uint32_t> best;
    for (const Run& run : runs) {
        if (run.warden == warden && run.outcome == Outcome::Won && run.hits == 0) {
            best = std::max(best.value_or(0), run.grazes);
        }
    }
    return best;
}

// Takes 30% of the best hitless grazes, rounded to a multiple of 5. For 120 grazes that is 36,
// then 36 / 5 = 7.2, rounded to 7, so the goal is 35.
std::uint32_t suggested_graze_goal(std::span<const Run> runs, std::uint32_t warden) {
    const float g = static_cast<float>(best_hitless_grazes(runs, warden).value_or(0));
    const float q = std::round(g * 0.3f / 5.0f);  // halves away from zero
    const float goal = q * 5.0f;
    const std::uint32_t whole = goal >= 4294967295.0f ? 4294967295u
                                : goal <= 0.0f        ? 0u
                                                      : static_cast<std::uint32_t>(goal);
    // Small counts round to zero, as 8 grazes do (2.4 / 5 = 0.48), and so does having no hitless
    // win; the goal is then 1.
    return whole == 0 ? 1 : whole;
}

// Fires the patterns directly, with no Battle and a soul that never moves, and counts the round
// bullets, the kind the graze ring counts.
std::uint32_t shots_a_fight_fires(std::uint32_t warden, Difficulty difficulty, SheetSource sheets) {
    const int w = static_cast<int>(warden);
    const Warden& info = warden_info(w);
    const Rule rule = w == COMPOSER ? Rule::Free : info.rule;
    const Vec2 half = info.arena;
    FireContext context;
    context.layout = w == TESS ? Layout::Rails : w == QUADRA ? Layout::Cells : Layout::Continuous;
    context.lanes = 5;
    context.columns = 5;
    switch (rule) {
        case Rule::Free:
        case Rule::Coast:
            context.emitter = {0.0f, -0.55f * half.y};
            break;
        case Rule::Grip:
        case Rule::Rudder:
            context.emitter = {0.0f, -0.62f * half.y};
            break;
        case Rule::Rails:
        case Rule::Cells:
            // Outside the arena: 80 left of its left edge and 60 below its top edge, as up is
            // negative.
            context.emitter = {-80.0f - half.x, 60.0f - half.y};
            break;
    }
    context.soul = {0.0f, half.y / 2.0f};
    context.half_size = half;
    context.speed_scale = difficulty_speed_scale(difficulty);
    context.seconds_per_beat = 60.0f / info.tempo;
    const std::span<const Sheet> phase_sheets = sheets(w);
    const Sheet empty;
    std::uint32_t total = 0;
    BulletList bullets;
    for (int phase = 0; phase < info.phases; ++phase) {
        // Phases beyond the supplied sheets use the empty one. Both choices are existing objects,
        // so the reference copies nothing and stays valid.
        const Sheet& sheet = static_cast<std::size_t>(phase) < phase_sheets.size()
                                 ? phase_sheets[static_cast<std::size_t>(phase)]
                                 : empty;
        // Both ends are included, giving 117 steps per phase.
        for (int step = 8; step <= 124; ++step) {
            // Emptied before each step so that earlier bullets are not counted again.
            bullets.clear();
            fire(w, phase, step, context, sheet, bullets);
            for (const Bullet& bullet : bullets)
                total += bullet.shape == Shape::Round ? 1 : 0;
        }
    }
    return total;
}

}  // namespace velorinth::bot
