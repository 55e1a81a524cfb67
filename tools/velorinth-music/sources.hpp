// Track files named on the command line, read as in-memory sources.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "music/track/program.hpp"

namespace velorinth::music::tool {

// Each FILE read as (file name, text), in order; "builtin:NAME" names a track file built
// into the game. Then what the files on disk import from their own folders, and when a
// built-in file is named, every other built-in file (its siblings, for its imports).
std::expected<std::vector<TrackSource>, std::string> load_sources(std::span<const std::string> files);
// The song program of the FILE words, the first of them its entry: what check, render and
// play all begin with. The error is the line to print after "Error: ".
std::expected<SongProgram, std::string> load_program(std::span<const std::string> files);

}  // namespace velorinth::music::tool
