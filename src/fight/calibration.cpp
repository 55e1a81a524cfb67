// Calibration report: shots per fight, every bot run, the best runs and the
// suggested graze goals next to the ones in the code.
#include "fight/calibration.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fight/warden.hpp"

namespace velorinth {

namespace {

// A warden as the report names it: its name in the roster.
std::string_view label(std::uint32_t warden) {
    return warden_info(static_cast<int>(warden)).name;
}

const char* outcome_word(Outcome outcome) {
    switch (outcome) {
        case Outcome::Won:
            return "Won";
        case Outcome::Lost:
            return "Lost";
        default:
            return "Fighting";
    }
}

struct Progress {
    std::atomic<std::uint32_t> done{0};
    std::uint32_t total = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

void report_progress(void* context) {
    auto& progress = *static_cast<Progress*>(context);
    const std::uint32_t done = progress.done.fetch_add(1) + 1;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
    const double rest = elapsed / done * (progress.total - done);
    std::fprintf(stderr, "\rcalibrating: %u of %u runs, %.0f s elapsed, about %.0f s left   ", done, progress.total,
                 elapsed, rest);
    if (done == progress.total) std::fputs("\n", stderr);
    std::fflush(stderr);
}

// The rows of each block, one warden at a time, so that a single warden's
// report is exactly that warden's rows of the whole one.
std::string shots_header(Difficulty difficulty) {
    std::string name(difficulty_key(difficulty));
    for (char& c : name)
        c = static_cast<char>(c - 'a' + 'A');
    return fmt::format("grazable shots a fight fires on {}\n", name);
}

std::string shots_row(std::uint32_t warden, std::uint32_t shots) {
    return fmt::format("  {:<13} {:>4}\n", label(warden), shots);
}

std::string run_row(const bot::Run& run) {
    return fmt::format("  {:<13} {:<9} {} hits {} of {} grazes {:>3} beat {:.0f}/{:.0f} at [{}]\n", label(run.warden),
                       run.style, outcome_word(run.outcome), run.hits, run.max_hp, run.grazes, run.beats,
                       run.total_beats, fmt::join(run.hit_beats, ", "));
}

std::string best_row(const bot::Run& run) {
    return fmt::format("  {:<13} {:<12} hits {} grazes {}\n", label(run.warden), run.style, run.hits, run.grazes);
}

std::string hitless_row(std::span<const bot::Run> runs, std::uint32_t warden) {
    const auto best = bot::best_hitless_grazes(runs, warden);
    return fmt::format("  {:<13} {}\n", label(warden), best ? fmt::format("Some({})", *best) : std::string("None"));
}

std::string goal_row(std::span<const bot::Run> runs, std::uint32_t warden) {
    return fmt::format("  {:<13} suggested {:>4} in the code {:>4}\n", label(warden),
                       bot::suggested_graze_goal(runs, warden), warden_info(static_cast<int>(warden)).graze_goal);
}

constexpr const char* BEST_HEADER = "best per warden\n";
constexpr const char* HITLESS_HEADER = "best grazes in a win without a hit\n";
constexpr const char* GOAL_HEADER = "S goal: 30% of the best hitless result, rounded to five, at least one\n";

std::uint32_t hardware_threads() {
    const unsigned reported = std::thread::hardware_concurrency();
    return reported == 0 ? 1 : reported;
}

// Runs the jobs on `workers` threads, with the progress line on a terminal.
std::vector<bot::Run> survey_with_progress(Difficulty difficulty, std::span<const bot::Job> jobs,
                                           bot::SheetSource sheets, std::uint32_t workers) {
    Progress progress;
    progress.total = static_cast<std::uint32_t>(jobs.size());
    const bool show = isatty(STDERR_FILENO) != 0;
    return bot::survey_jobs(difficulty, jobs, sheets, workers, show ? report_progress : nullptr, &progress);
}

}  // namespace

std::string calibration_report(const std::array<std::uint32_t, 7>& shots, std::span<const bot::Run> runs) {
    std::string out = shots_header(Difficulty::Normal);
    for (std::uint32_t w = 0; w < 7; ++w)
        out += shots_row(w, shots[w]);
    for (const bot::Run& run : runs)
        out += run_row(run);
    out += BEST_HEADER;
    for (const bot::Run& run : bot::best_per_warden(runs))
        out += best_row(run);
    out += HITLESS_HEADER;
    for (std::uint32_t w = 0; w < 7; ++w)
        out += hitless_row(runs, w);
    out += GOAL_HEADER;
    for (std::uint32_t w = 0; w < 7; ++w)
        out += goal_row(runs, w);
    return out;
}

std::string warden_calibration_report(std::uint32_t warden, Difficulty difficulty, std::uint32_t shots,
                                      std::span<const bot::Run> runs) {
    std::string out = shots_header(difficulty) + shots_row(warden, shots);
    for (const bot::Run& run : runs) {
        if (run.warden == warden) out += run_row(run);
    }
    out += BEST_HEADER;
    for (const bot::Run& run : bot::best_per_warden(runs)) {
        if (run.warden == warden) out += best_row(run);
    }
    out += HITLESS_HEADER + hitless_row(runs, warden);
    out += GOAL_HEADER + goal_row(runs, warden);
    return out;
}

std::vector<bot::Job> warden_calibration_jobs(std::uint32_t warden) {
    std::vector<bot::Job> jobs;
    for (const bot::Job& job : bot::jobs_with_the_rail_bots_added_for_tess()) {
        if (job.warden == warden) jobs.push_back(job);
    }
    return jobs;
}

std::string run_calibration(bot::SheetSource sheets) {
    std::array<std::uint32_t, 7> shots{};
    for (std::uint32_t w = 0; w < 7; ++w)
        shots[w] = bot::shots_a_fight_fires(w, Difficulty::Normal, sheets);
    const std::vector<bot::Job> jobs = bot::jobs_with_the_rail_bots_added_for_tess();
    return calibration_report(
        shots, survey_with_progress(Difficulty::Normal, jobs, sheets, bot::worker_count(hardware_threads())));
}

std::vector<bot::Run> survey_warden(std::uint32_t warden, Difficulty difficulty, bot::SheetSource sheets) {
    // A handful of long runs that a composer waits for: one worker each, as far as
    // the machine has threads (the runs are the same whatever the number of workers).
    const std::vector<bot::Job> jobs = warden_calibration_jobs(warden);
    const auto workers = std::min(hardware_threads(), static_cast<std::uint32_t>(jobs.size()));
    return survey_with_progress(difficulty, jobs, sheets, workers);
}

}  // namespace velorinth
