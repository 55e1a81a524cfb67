// The fight command of velorinth-music.
#pragma once

#include <span>
#include <string>

namespace velorinth::music::tool {

// velorinth-music fight FILE... --warden KEY [...]: the files' songs as that warden's
// fight in the game's window; the exit status.
int fight_command(std::span<const std::string> args);

}  // namespace velorinth::music::tool
