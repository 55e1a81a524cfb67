// velorinth-music check --builtin: the game's own track files from the
// composer's side, every built-in file built as the game builds it.
#include "check_builtin.hpp"

#include <cstdio>

#include "fight/tracks.hpp"
#include "fight/warden.hpp"
#include "music/track/program.hpp"

namespace velorinth::music::tool {

namespace {

// The warden whose phase files are named KEY1.track, KEY2.track, ...; -1 for other files.
int fight_warden_of(std::string_view file) {
    for (int w = 0; w < WARDEN_COUNT; ++w) {
        const std::string_view key = warden_info(w).key;
        if (file.starts_with(key) && file.size() > key.size() && file[key.size()] >= '1' && file[key.size()] <= '9' &&
            file.substr(key.size() + 1) == ".track") {
            return w;
        }
    }
    return -1;
}

}  // namespace

int check_builtin_command() {
    const std::vector<TrackSource> sources = builtin_track_sources();
    int failures = 0;
    for (const TrackSource& source : sources) {
        const int warden = fight_warden_of(source.first);
        std::expected<SongProgram, ParseError> program = std::unexpected(ParseError{});
        if (warden >= 0) {
            std::vector<TrackSource> with_fight = sources;
            with_fight.emplace_back("fight.track", fight_track(warden));
            program = SongProgram::from_sources(with_fight, "fight.track");
        } else {
            program = SongProgram::from_sources(sources, source.first);
        }
        if (!program) {
            std::printf("%s: Error: %s\n", source.first.c_str(), program.error().message().c_str());
            ++failures;
            continue;
        }
        // The file's own songs: those without an origin in its own program, or from it by name.
        std::string songs;
        for (const auto& song : program->document.sections.songs.items) {
            if (song.origin && *song.origin != source.first) continue;
            songs += (songs.empty() ? "" : ", ") + song.name;
        }
        std::printf("%s: %s\n", source.first.c_str(), songs.c_str());
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace velorinth::music::tool
