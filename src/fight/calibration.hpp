// The calibration mode: the bot survey on normal difficulty, printed as the
// report from which the graze goals of rank S are tuned.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fight/bot.hpp"

namespace velorinth {

// The report text for the given shot counts (warden order) and survey runs.
std::string calibration_report(const std::array<std::uint32_t, 7>& shots, std::span<const bot::Run> runs);

// Runs the whole survey and returns the report; shows progress on standard
// error while it runs when standard error is a terminal.
std::string run_calibration(bot::SheetSource sheets);

// One warden's part of the survey: its base styles, and the rail styles for Tess.
std::vector<bot::Job> warden_calibration_jobs(std::uint32_t warden);
// The report of one warden on a difficulty: on NORMAL exactly that warden's rows of
// the whole report (the headers, its shots, its runs, its summaries).
std::string warden_calibration_report(std::uint32_t warden, Difficulty difficulty, std::uint32_t shots,
                                      std::span<const bot::Run> runs);
// Runs one warden's part of the survey on `difficulty`, with the same progress as
// run_calibration but a worker for every hardware thread; the runs come back in job order.
std::vector<bot::Run> survey_warden(std::uint32_t warden, Difficulty difficulty, bot::SheetSource sheets);

}  // namespace velorinth
