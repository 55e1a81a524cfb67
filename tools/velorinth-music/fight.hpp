// The fight command of velorinth-music.
#pragma once

#include <span>
#include <string>

#include "options/options.hpp"

namespace velorinth::music::tool {

// The options of fight: --warden KEY, --difficulty D, --gifts LIST, --phase N, --watch.
options::Builder fight_declaration();
// velorinth-music fight FILE... --warden KEY [...]: the files' songs as that warden's
// fight in the game's window; the exit status.
int fight_command(std::span<const std::string> args);

}  // namespace velorinth::music::tool
