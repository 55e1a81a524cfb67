// The check command of velorinth-music.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "arguments.hpp"

namespace velorinth::music::tool {

// The check command line, both forms: FILE... or --builtin (check_builtin.hpp).
std::expected<CommandLine, std::string> parse_check(std::span<const std::string> args);
// check FILE...: the summary of the files' song program; the exit status.
int check_command(std::span<const std::string> files);

}  // namespace velorinth::music::tool
