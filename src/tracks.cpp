// The embedded track files as sources.
#include "tracks.hpp"

#include "assets/assets.hpp"

namespace velorinth {

// Filters the embedded assets by their ".track" suffix and copies them into sources; nothing is
// sorted here, so the order is that of assets::all().
std::vector<music::TrackSource> builtin_track_sources() {
    std::vector<music::TrackSource> sources;
    for (const assets::EmbeddedFile& file : assets::all()) {
        if (file.name.ends_with(".track")) {
            // The explicit size means the bytes need no terminating zero.
            sources.emplace_back(std::string(file.name),
                                 std::string(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
        }
    }
    return sources;
}

}  // namespace velorinth
