// The sheet command of velorinth-music.
#pragma once

#include <span>
#include <string>

namespace velorinth::music::tool {

// velorinth-music sheet KEY PHASE: every cue of a fight phase's score sheet, then the counts.
int sheet_command(std::span<const std::string> args);

}  // namespace velorinth::music::tool
