// Reading the tool's FILE arguments: files on disk or the game's built-in tracks.
#include "sources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "assets/assets.hpp"

namespace velorinth::music::tool {

std::expected<std::vector<TrackSource>, std::string> load_sources(std::span<const std::string> files) {
    std::vector<TrackSource> sources;
    bool any_builtin = false;
    for (const std::string& path : files) {
        if (path.starts_with("builtin:")) {
            any_builtin = true;
            const std::string name = path.substr(8);
            const std::optional<std::string_view> text = name.ends_with(".track") ? assets::text(name) : std::nullopt;
            if (!text) return std::unexpected(fmt::format("no built-in track file '{}'", name));
            sources.emplace_back(name, std::string(*text));
            continue;
        }
        std::ifstream file(path, std::ios::binary);
        if (!file) return std::unexpected(fmt::format("cannot read '{}'", path));
        std::ostringstream text;
        text << file.rdbuf();
        if (file.bad()) return std::unexpected(fmt::format("cannot read '{}'", path));
        const std::size_t slash = path.rfind('/');
        sources.emplace_back(slash == std::string::npos ? path : path.substr(slash + 1), text.str());
    }
    // A built-in file imports its siblings ("sounds.track"): offer them all, after the named files.
    if (any_builtin) {
        for (const assets::EmbeddedFile& file : assets::all()) {
            if (!file.name.ends_with(".track")) continue;
            const bool named =
                std::any_of(sources.begin(), sources.end(), [&](const TrackSource& s) { return s.first == file.name; });
            if (!named) sources.emplace_back(std::string(file.name), std::string(*assets::text(file.name)));
        }
    }
    return sources;
}

std::expected<SongProgram, std::string> load_program(std::span<const std::string> files) {
    auto sources = load_sources(files);
    if (!sources) return std::unexpected(sources.error());
    auto program = SongProgram::from_sources(*sources, sources->front().first);
    if (!program) return std::unexpected(program.error().message());
    return std::move(*program);
}

}  // namespace velorinth::music::tool
