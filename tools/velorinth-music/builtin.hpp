// The check --builtin and sheet commands of velorinth-music.
#pragma once

#include <span>
#include <string>

namespace velorinth::music::tool {

// Builds every built-in track file as an entry (a fight phase through the generated
// "fight.track", as the game does); one line per file; 1 when any fails.
int check_builtin_command();
// velorinth-music sheet KEY PHASE: every cue of a fight phase's score sheet, then the counts.
int sheet_command(std::span<const std::string> args);

}  // namespace velorinth::music::tool
