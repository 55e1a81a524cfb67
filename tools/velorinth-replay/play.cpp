// velorinth-replay play: the command line of the viewer.
#include <fmt/format.h>

#include <iostream>

#include "command_line.hpp"
#include "commands.hpp"
#include "declarations.hpp"
#include "viewer.hpp"

namespace velorinth::replay_tool {

// Turns the words after "play" into one loaded replay and a speed and hands both to the viewer,
// whose result becomes the exit status. A bad option, a file count other than one or an unreadable
// file returns 1 before a window is opened.
int play_command(std::span<const std::string> args) {
    const options::Builder declaration = play_options();
    auto line = parse_command(declaration, args);
    if (!line) return usage_error(line.error());
    if (line->help) {
        fmt::print("{}", declaration.build()->help());
        return 0;
    }
    if (line->words.size() != 1) return usage_error("'play' needs exactly one FILE");
    const std::string speed = *line->values.get<std::string>("speed");
    auto replay = replay::read_file(line->words.front());
    if (!replay) {
        fmt::print(stderr, "{}: {}\n", line->words.front(), replay.error().message);
        return 1;
    }
    // Matches the option's text exactly: "0.5" gives half speed, "2" double, and whatever else the
    // declaration lets through plays at normal speed.
    return run_viewer(std::move(*replay), speed == "0.5" ? 0.5f : speed == "2" ? 2.0f : 1.0f, std::cerr);
}

}  // namespace velorinth::replay_tool
