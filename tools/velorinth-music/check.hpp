// The check command of velorinth-music.
#pragma once

#include <span>
#include <string>

namespace velorinth::music::tool {

// check FILE... | check --builtin: the exit status.
int check_command(std::span<const std::string> args);

}  // namespace velorinth::music::tool
