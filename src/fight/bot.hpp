// The dodging bot: its styles, its fights (each move chosen by the look-ahead
// search of search.hpp), and the survey that runs it against every warden to
// suggest graze goals for rank S. Nothing in the interactive game uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fight/battle.hpp"
#include "fight/score.hpp"
#include "fight/search.hpp"

namespace velorinth::bot {

// The five base styles, then the three rail styles.
const std::vector<Style>& base_styles();
const std::vector<Style>& rail_styles();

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
