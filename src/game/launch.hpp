// The game's command line and the start-up sequence that picks exactly one launch mode:
// help, calibration, screenshots or the interactive window.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "game/declaration.hpp"
#include "options/options.hpp"

namespace velorinth {

// The launch modes other than help. A mode that is empty is not part of this build; selecting it
// prints "Error: {mode} is not available in this build" and exits with 1.
struct LaunchModes {
    // Prints the calibration report to `out`; returns the exit status.
    std::function<int(std::ostream& out, std::ostream& err)> calibrate;
    // Renders every screen into `directory`; the number of files written, or an error message.
    std::function<std::expected<std::size_t, std::string>(const std::filesystem::path& directory)> render_screenshots;
    // Opens the window and runs the game until it closes; returns the exit status.
    std::function<int(std::ostream& err)> interactive;
};

// The modes this build carries.
LaunchModes built_in_modes();

// Runs the start-up sequence over the arguments that follow the program name and returns the
// process exit status. Help, the report and the screenshot summary go to `out`; errors to `err`.
int launch(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err, const LaunchModes& modes);
// The same sequence over another declaration (it must declare `calibrate` and `screenshots` to
// reach those modes); a declaration the options library rejects ends it with status 1.
int launch(const options::Builder& declaration, std::span<const std::string_view> arguments, std::ostream& out,
           std::ostream& err, const LaunchModes& modes);

}  // namespace velorinth
