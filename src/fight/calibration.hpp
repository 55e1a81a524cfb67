// The calibration mode: the bot survey on normal difficulty, printed as the
// report from which the graze goals of rank S are tuned.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "fight/bot.hpp"

namespace velorinth {

// The report text for the given shot counts (warden order) and survey runs.
std::string calibration_report(const std::array<std::uint32_t, 7>& shots, std::span<const bot::Run> runs);

// Runs the whole survey and returns the report; shows progress on standard
// error while it runs when standard error is a terminal.
std::string run_calibration(bot::SheetSource sheets);

}  // namespace velorinth
