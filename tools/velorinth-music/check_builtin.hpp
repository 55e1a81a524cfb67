// The check --builtin command of velorinth-music.
#pragma once

namespace velorinth::music::tool {

// Builds every built-in track file as an entry (a fight phase through the generated
// "fight.track", as the game does); one line per file; 1 when any fails.
int check_builtin_command();

}  // namespace velorinth::music::tool
