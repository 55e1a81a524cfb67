// The dodging bot: plays fights by itself with a short look-ahead search over
// copies of the battle, and the survey that runs it against every warden to
// suggest graze goals for rank S. Nothing in the interactive game uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fight/battle.hpp"
#include "fight/score.hpp"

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

// The five base styles, then the three rail styles.
const std::vector<Style>& base_styles();
const std::vector<Style>& rail_styles();

// One branch of the search. Branches that reached the same battle share it:
// `battle` indexes the search's distinct battles of the branch's level.
struct Future {
    std::uint32_t battle = 0;
    std::uint32_t first_move_index = 0;
    BattleInput first_move;
    float score = 0.0f;
};

// What one candidate move does from one battle: the battle it leads to (an
// index among the next level's distinct battles, or LOST when the soul lost a
// hit point) and the terms its score is built from.
struct Expansion {
    static constexpr std::uint32_t LOST = 0xffffffffu;
    std::uint32_t battle = LOST;
    float grazes_gained = 0.0f;
    float nearest_gap = 0.0f;
    float centre_pull = 0.0f;
};

struct Run {
    std::vector<std::uint32_t> hit_beats;
    std::string style;
    std::uint32_t hits = 0;
    std::uint32_t max_hp = 0;
    std::uint32_t grazes = 0;
    float beats = 0.0f;
    float total_beats = 0.0f;
    Difficulty difficulty = Difficulty::Normal;
    Outcome outcome = Outcome::Fighting;
    std::uint32_t warden = 0;
};

struct Job {
    std::uint32_t warden = 0;
    Style style;
};

// Reusable storage of the search, so that a fight's thousands of choices
// allocate nothing once warmed up. The battles live in two pools, the
// current level's and the next one's; only the first `*_count` are in use.
struct Search {
    std::vector<Battle> battles;
    std::vector<Battle> next_battles;
    std::size_t battle_count = 0;
    std::size_t next_count = 0;
    std::vector<Expansion> expansions;   // candidates per battle, battle-major
    std::vector<bool> expanded;          // per battle of the current level
    std::vector<InputReading> readings;  // of one battle's candidates
    std::vector<Future> futures;
    std::vector<Future> survivors;
    std::vector<std::uint32_t> order;
};

// Replaces `move` with the input to apply for the next 6 frames.
void choose_first_move_of_the_best_surviving_future(BattleInput& move, const Battle& battle, const Style& style,
                                                    Search& search);
void choose_first_move_of_the_best_surviving_future(BattleInput& move, const Battle& battle, const Style& style);

inline constexpr std::uint32_t FRAME_LIMIT = 21'600;

// The score sheets a warden's fight is fired from, one per phase.
using SheetSource = std::span<const Sheet> (*)(int warden);

Run play(std::uint32_t warden, Difficulty difficulty, const Gifts& gifts, const Style& style, SheetSource sheets);

// Worker threads for n hardware threads: 1 up to 1, n / 2 below 8, else 4.
std::uint32_t worker_count(std::uint32_t hardware_threads);

// Runs every job (no gifts) on worker threads; the runs come back in job order.
// `on_run_done` (may be empty) is called from the workers after each run.
std::vector<Run> survey_jobs(Difficulty difficulty, std::span<const Job> jobs, SheetSource sheets,
                             std::uint32_t workers, void (*on_run_done)(void*) = nullptr, void* context = nullptr);
std::vector<Run> survey_jobs(Difficulty difficulty, std::span<const Job> jobs, SheetSource sheets);

std::vector<Run> survey_every_warden_without_gifts(Difficulty difficulty, std::span<const Style> styles,
                                                   SheetSource sheets);
std::vector<Job> jobs_with_the_rail_bots_added_for_tess();
std::vector<Run> survey_with_the_rail_bots_added_for_tess(Difficulty difficulty, SheetSource sheets);

std::vector<Run> best_per_warden(std::span<const Run> runs);
std::optional<std::uint32_t> best_hitless_grazes(std::span<const Run> runs, std::uint32_t warden);
std::uint32_t suggested_graze_goal(std::span<const Run> runs, std::uint32_t warden);
std::uint32_t shots_a_fight_fires(std::uint32_t warden, Difficulty difficulty, SheetSource sheets);

}  // namespace velorinth::bot
