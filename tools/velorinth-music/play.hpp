// The play command of velorinth-music.
#pragma once

#include <span>
#include <string>

namespace velorinth::music::tool {

// velorinth-music play FILE... [--song NAME] [--set PARAM=VALUE]... [--seconds N]
int play_command(std::span<const std::string> args);

}  // namespace velorinth::music::tool
