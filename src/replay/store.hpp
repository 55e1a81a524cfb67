// The folder of kept replays: file names, atomic writes, and which files stay
// (the newest KEPT_NEWEST, plus the best won run of every warden and
// difficulty). Files of other names, and files that do not read as replays,
// are never touched.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "replay/replay.hpp"

namespace velorinth::replay {

inline constexpr std::size_t KEPT_NEWEST = 100;

// "{warden key}-{UTC yyyymmdd-hhmmss}-{won|lost|left}.vrp".
std::string file_name(const Replay& replay);

// Writes the bytes to `file` through a temporary sibling and a rename, so the
// file is whole or absent; the error is the system's message.
std::expected<void, std::string> write_atomically(const std::filesystem::path& file,
                                                  const std::vector<std::uint8_t>& bytes);

// Writes the replay into the folder (created when missing) under file_name,
// or with "-2", "-3", ... before ".vrp" when that name is taken, then prunes
// the folder. The path written, or the error's one-line text.
std::expected<std::filesystem::path, std::string> keep(const std::filesystem::path& folder, const Replay& replay);

// A kept file and what pruning looks at.
struct Kept {
    std::filesystem::path path;
    std::int64_t recorded_at = 0;
    std::uint8_t warden = 0;
    Difficulty difficulty = Difficulty::Normal;
    Ending ending = Ending::Left;
    std::uint32_t hits = 0;
    std::uint32_t grazes = 0;
};

// The files to delete among the kept ones: all but the KEPT_NEWEST newest
// (by time, then name) and the best won run of each warden and difficulty
// (fewest hits, then most grazes, then the newest).
std::vector<std::filesystem::path> surplus(std::vector<Kept> kept);

// Deletes the surplus among the folder's replays; files it cannot read as
// replays of this name pattern stay.
void prune(const std::filesystem::path& folder);

}  // namespace velorinth::replay
