// velorinth-sync's command line as the options library declares it, apart from
// the program so that whatever documents the program (its help, its manual
// page) can link the declaration alone.
#pragma once

#include <string_view>

#include "options/options.hpp"

namespace velorinth::sync {

// One paragraph on what the program is for.
inline constexpr std::string_view SYNC_DESCRIPTION =
    "velorinth-sync measures how much later than the game's audio clock you hear its music, less how late your "
    "screen shows a frame, and stores the difference in the save as the audio offset on which Velorinth keeps its "
    "fights. Without options it opens a window, plays clicks through the sound device for you to tap along to, "
    "then flashes silently for you to tap along to again; the offset is the difference of the two. Bluetooth "
    "headphones typically need 150 to 250 ms, a television 50 ms or more. The game applies a changed offset at its "
    "next start.";

// The declaration: `show`, `set` (MS, -1000..1000) and `reset`, all command line only.
options::Builder sync_options();

}  // namespace velorinth::sync
