// Reading score sheets from the warden's phase songs, and the process-wide,
// write-once cache of every warden's sheets that fights and the bot share.
#pragma once

#include <span>
#include <vector>

#include "fight/score.hpp"
#include "music/track/program.hpp"

namespace velorinth {

// The sheet of a warden's phase (from 0), read from the given track files; the
// empty sheet when the song program cannot be built or has no such song.
Sheet read_sheet(const std::vector<music::TrackSource>& sources, int warden, int phase);
// The same from a song program already built (a composer's own fight songs):
// the empty sheet when the program has no song of that phase.
Sheet read_sheet(const music::SongProgram& program, int warden, int phase);
// The same over the built-in track files.
Sheet read(int warden, int phase);

// The cached sheet; the empty sheet for a warden or phase out of range.
const Sheet& sheet(int warden, int phase);
// Every phase sheet of a warden, in phase order, as a battle takes them.
std::span<const Sheet> fight_sheets(int warden);

}  // namespace velorinth
