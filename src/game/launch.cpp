// Start-up: declare the options, parse the arguments, then run one mode. Precedence follows the
// order of the checks: help, then calibration, then screenshots, then the interactive mode.
#include "game/launch.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "fight/calibration.hpp"
#include "fight/score_reader.hpp"
#include "game/app.hpp"
#include "game/shots.hpp"

namespace velorinth {
namespace {

// The mode text is the subject of the sentence, so callers pass a phrase such as "the screenshot
// mode".
int not_available(std::ostream& err, std::string_view mode) {
    fmt::print(err, "Error: {} is not available in this build\n", mode);
    return 1;
}

}  // namespace

LaunchModes built_in_modes() {
    // Each mode joins here when it is built; until then the entry point says it is missing.
    LaunchModes modes;
    // The error stream goes unused, and the status is 0 whenever the report returns.
    modes.calibrate = [](std::ostream& out, std::ostream&) {
        out << run_calibration(fight_sheets);
        return 0;
    };
    modes.render_screenshots = render_all;
    modes.interactive = run_interactive;
    return modes;
}

int launch(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err,
           const LaunchModes& modes) {
    return launch(game_options(), arguments, out, err, modes);
}

int launch(const options::Builder& declaration, std::span<const std::string_view> arguments, std::ostream& out,
           std::ostream& err, const LaunchModes& modes) {
    // The declaration is checked before any argument is read, so a rejected one ends even a help
    // request with status 1.
    const auto declared = declaration.build();
    if (!declared) {
        fmt::print(err, "Error: {}\n", declared.error().message());
        return 1;
    }
    const options::Options& options = *declared;
    const auto parsed = options.parse(arguments);
    if (!parsed) {
        // The help text follows the error on `err`, leaving `out` empty for whoever captures it.
        fmt::print(err, "Error: {}\n\n{}\n", parsed.error().message(), options.help());
        return 1;
    }
    if (parsed->help_requested) {
        fmt::print(out, "{}\n", options.help());
        return 0;
    }
    const options::Values& values = parsed->values;
    // Calibration returns here, so a screenshots directory given along with it is ignored. Each
    // mode is tested before its call because calling an empty std::function throws.
    if (values.flag("calibrate")) {
        if (!modes.calibrate) return not_available(err, "calibration");
        return modes.calibrate(out, err);
    }
    if (const auto directory = values.get<std::filesystem::path>("screenshots")) {
        if (!modes.render_screenshots) return not_available(err, "the screenshot mode");
        const auto written = modes.render_screenshots(*directory);
        // This tests for an error, not for a zero count: a run that wrote 0 files still prints its
        // summary and returns 0.
        if (!written) {
            fmt::print(err, "Error: cannot render screenshots: {}\n", written.error());
            return 1;
        }
        // native() gives the path as a plain string, where streaming the path itself would put
        // quotes around it.
        fmt::print(out, "Wrote {} screenshots to {}\n", *written, directory->native());
        return 0;
    }
    if (!modes.interactive) return not_available(err, "the interactive mode");
    // Reached only when no other mode was selected; the window's own status becomes the result.
    return modes.interactive(err);
}

}  // namespace velorinth
