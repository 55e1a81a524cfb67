// A composer's own songs as a fight: the song program of the given files, what
// makes its songs a fight of a warden (the structure of the game's own fight
// songs), and the score sheets the fight reads from them. The fight, calibrate
// and check commands share it.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fight/score.hpp"
#include "music/track/program.hpp"

namespace velorinth::music::tool {

// The notes a fight phase reads from its cue layers at most (each layer counted as
// often as its song lists it, motif placements with every note of the motif): the
// game's busiest phase reads about a tenth of this, and reading never grows past it.
inline constexpr std::size_t MAX_PHASE_CUE_NOTES = 4096;

// The warden 0..6 whose key is `key` ("lumen"), or none.
std::optional<int> warden_of_key(std::string_view key);

// The songs of every FILE together: each file's program (with its own imports)
// merged in the order given, the first file's songs first. The error is the line to
// print after "Error: ".
std::expected<SongProgram, std::string> load_fight_program(std::span<const std::string> files);

// Every reason the program's songs cannot make a fight of `warden`, one line each
// naming the song, in phase order: a phase song missing; a tempo other than the
// warden's; a signature other than 4/4; a song or layer loop other than 32 beats; no
// "phase" parameter, or no jump to the next phase once "phase" names it; more cue
// notes than a phase reads; no Lead notes where a phase fires.
std::vector<std::string> fight_problems(const SongProgram& program, int warden);

// The wardens (in roster order) for which the program holds at least one phase song.
std::vector<int> wardens_with_songs(const SongProgram& program);

// The score sheet of every phase of `warden`, for a program without fight problems.
std::vector<Sheet> fight_sheets_of(const SongProgram& program, int warden);

// The bot and the game take a fight's sheets from a plain function of the warden:
// this one serves the sheets set once here for one warden (the built-in ones for the
// others). Set before any fight or survey starts; read-only afterwards.
void use_custom_sheets(int warden, std::vector<Sheet> sheets);
std::span<const Sheet> custom_fight_sheets(int warden);

}  // namespace velorinth::music::tool
