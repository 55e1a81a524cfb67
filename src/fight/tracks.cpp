// The embedded track files as sources, and the generated program of a fight.
#include "fight/tracks.hpp"

#include <fmt/format.h>

#include "assets/assets.hpp"
#include "fight/warden.hpp"

namespace velorinth {

// Gathers the embedded files ending in .track as named sources, and writes the import lines that
// pull a warden's phases from them by name.
std::vector<music::TrackSource> builtin_track_sources() {
    std::vector<music::TrackSource> sources;
    for (const assets::EmbeddedFile& file : assets::all()) {
        if (file.name.ends_with(".track")) {
            sources.emplace_back(std::string(file.name),
                                 std::string(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
        }
    }
    return sources;
}

std::string fight_track(int warden) {
    const Warden& info = warden_info(warden);
    std::string text;
    // File names count phases from 1, so the key lumen with three phases imports lumen1.track to
    // lumen3.track.
    for (int phase = 1; phase <= info.phases; ++phase)
        text += fmt::format("@import {}{}.track\n", info.key, phase);
    return text;
}

}  // namespace velorinth
