// velorinth-music calibrate: the dodging bot's survey of one warden's fight with
// a composer's own songs, printed as the calibration report prints that warden,
// so a composer learns whether a song is fair before anyone plays it.
#include "calibrate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "arguments.hpp"
#include "declarations.hpp"
#include "fight/calibration.hpp"
#include "fight/warden.hpp"
#include "fight_songs.hpp"

namespace velorinth::music::tool {

int calibrate_command(std::span<const std::string> args) {
    auto line = parse_command(calibrate_options(), args);
    if (!line) return usage_error(line.error());
    if (line->help) {
        print_usage();
        return 0;
    }
    if (line->files.empty()) return usage_error("'calibrate' needs at least one FILE");
    const std::optional<std::string> key = line->values.get<std::string>("warden");
    if (!key) return usage_error("'calibrate' needs --warden KEY");
    const int warden = *warden_of_key(*key);
    const Difficulty difficulty = *difficulty_from_key(line->values.get<std::string>("difficulty").value_or("normal"));

    auto program = load_fight_program(line->files);
    if (!program) return fail(program.error());
    const std::vector<std::string> problems = fight_problems(*program, warden);
    if (!problems.empty()) return fail(problems.front());
    use_custom_sheets(warden, fight_sheets_of(*program, warden));

    const auto index = static_cast<std::uint32_t>(warden);
    const std::uint32_t shots = bot::shots_a_fight_fires(index, difficulty, custom_fight_sheets);
    const std::vector<bot::Run> runs = survey_warden(index, difficulty, custom_fight_sheets);
    std::fputs(warden_calibration_report(index, difficulty, shots, runs).c_str(), stdout);
    // Then in words what the rows show when no style lived to the end: still a report.
    const bool survived =
        std::any_of(runs.begin(), runs.end(), [](const bot::Run& run) { return run.outcome == Outcome::Won; });
    if (!survived) std::printf("no bot style survives this fight: every one of them lost or ran out of time\n");
    return 0;
}

}  // namespace velorinth::music::tool
