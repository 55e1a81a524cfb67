// The game's built-in track files, as named in-memory sources for song programs.
#pragma once

#include <vector>

#include "music/track/program.hpp"

namespace velorinth {

// Every embedded "*.track" file as (file name, text), in file-name order.
std::vector<music::TrackSource> builtin_track_sources();

}  // namespace velorinth
