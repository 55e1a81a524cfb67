// Calibration report: shots per fight, every bot run, the best runs and the
// suggested graze goals next to the ones in the code.
#include "fight/calibration.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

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

// Words for the outcome column; anything other than a win or a loss reads as Fighting.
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

// Shared by the calls of report_progress: done is atomic so that several threads can count at
// once, while total has to be set before the first call. The clock starts when the object is
// created.
struct Progress {
    std::atomic<std::uint32_t> done{0};
    std::uint32_t total = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

void report_progress(void* context) {
    auto& progress = *static_cast<Progress*>(context);
    // fetch_add returns the count before this run, so adding 1 gives each call its own number,
    // starting at 1; the division below therefore never meets a zero.
    const std::uint32_t done = progress.done.fetch_add(1) + 1;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
    // Average time per finished run times the runs left: 10 of 40 done after 5 s gives 0.5 s times
    // 30, about 15 s.
    const double rest = elapsed / done * (progress.total - done);
    // The carriage return redraws the same terminal line, and the trailing spaces cover what a
    // longer text left behind.
    std::fprintf(stderr, "\rcalibrating: %u of %u runs, %.0f s elapsed, about %.0f s left   ", done, progress.total,
                 elapsed, rest);
    // Just one call gets the number equal to total, so the line is ended once.
    if (done == progress.total) std::fputs("\n", stderr);
    std::fflush(stderr);
}

}  // namespace

std::string calibration_report(const std::array<std::uint32_t, 7>& shots, std::span<const bot::Run> runs) {
    std::string out = "grazable shots a fight fires on NORMAL\n";
    for (std::uint32_t w = 0; w < 7; ++w)
        out += fmt::format("  {:<13} {:>4}\n", label(w), shots[w]);
    // One row per run in the order given; a run without hits prints empty brackets.
    for (const bot::Run& run : runs) {
        out += fmt::format("  {:<13} {:<9} {} hits {} of {} grazes {:>3} beat {:.0f}/{:.0f} at [{}]\n",
                           label(run.warden), run.style, outcome_word(run.outcome), run.hits, run.max_hp, run.grazes,
                           run.beats, run.total_beats, fmt::join(run.hit_beats, ", "));
    }
    out += "best per warden\n";
    for (const bot::Run& run : bot::best_per_warden(runs)) {
        out += fmt::format("  {:<13} {:<12} hits {} grazes {}\n", label(run.warden), run.style, run.hits, run.grazes);
    }
    out += "best grazes in a win without a hit\n";
    for (std::uint32_t w = 0; w < 7; ++w) {
        // None means no result at all, which stays distinct from a best of zero, printed as
        // Some(0).
        const auto best = bot::best_hitless_grazes(runs, w);
        out += fmt::format("  {:<13} {}\n", label(w), best ? fmt::format("Some({})", *best) : std::string("None"));
    }
    out += "S goal: 30% of the best hitless result, rounded to five, at least one\n";
    for (std::uint32_t w = 0; w < 7; ++w) {
        out += fmt::format("  {:<13} suggested {:>4} in the code {:>4}\n", label(w), bot::suggested_graze_goal(runs, w),
                           warden_info(static_cast<int>(w)).graze_goal);
    }
    return out;
}

std::string run_calibration(bot::SheetSource sheets) {
    std::array<std::uint32_t, 7> shots{};
    for (std::uint32_t w = 0; w < 7; ++w)
        shots[w] = bot::shots_a_fight_fires(w, Difficulty::Normal, sheets);
    const std::vector<bot::Job> jobs = bot::jobs_with_the_rail_bots_added_for_tess();
    Progress progress;
    // Set before survey_jobs starts, because report_progress reads it without synchronisation.
    progress.total = static_cast<std::uint32_t>(jobs.size());
    const bool show = isatty(STDERR_FILENO) != 0;
    // The standard lets this return 0 when the number of threads is unknown; worker_count is then
    // given 1.
    const unsigned reported = std::thread::hardware_concurrency();
    const std::vector<bot::Run> runs =
        bot::survey_jobs(Difficulty::Normal, jobs, sheets, bot::worker_count(reported == 0 ? 1 : reported),
                         show ? report_progress : nullptr, &progress);
    return calibration_report(shots, runs);
}

}  // namespace velorinth
