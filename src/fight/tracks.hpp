// The game's built-in track files, as named in-memory sources for song programs.
#pragma once

#include <string>
#include <vector>

#include "music/track/program.hpp"

namespace velorinth {

// Every embedded "*.track" file as (file name, text), in file-name order.
std::vector<music::TrackSource> builtin_track_sources();

// The text of the generated "fight.track" that imports every phase of a warden.
std::string fight_track(int warden);

}  // namespace velorinth
