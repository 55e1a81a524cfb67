// Reading the tool's FILE arguments: files on disk or the game's built-in tracks.
#include "sources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "assets/assets.hpp"
#include "music/track/track_sections.hpp"

namespace velorinth::music::tool {

namespace {

std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return text.str();
}

bool named(const std::vector<TrackSource>& sources, std::string_view name) {
    return std::any_of(sources.begin(), sources.end(), [&](const TrackSource& s) { return s.first == name; });
}

// Appends what the files read from disk import from their own folders (a file's import
// path taken from the folder it lies in), and what those import in turn, unless a source
// of that file name is there already. `folders` holds the folder of every source read
// from disk, none for a built-in one. A file that does not parse adds nothing: building
// its program reports the error.
void add_neighbours(std::vector<TrackSource>& sources, std::vector<std::optional<std::filesystem::path>>& folders) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!folders[i]) continue;
        auto document = parse_track(sources[i].second, false);
        if (!document) continue;
        for (const Import& request : imports_of(document->preamble, document->others)) {
            const std::string name = file_name_of(request.path);
            if (has_scheme(request.path) || named(sources, name)) continue;
            const std::filesystem::path path = *folders[i] / request.path;
            std::error_code error;
            if (!std::filesystem::is_regular_file(path, error)) continue;
            std::optional<std::string> text = read_file(path);
            if (!text) continue;
            sources.emplace_back(name, std::move(*text));
            folders.emplace_back(path.parent_path());
        }
    }
}

}  // namespace

std::expected<std::vector<TrackSource>, std::string> load_sources(std::span<const std::string> files) {
    std::vector<TrackSource> sources;
    std::vector<std::optional<std::filesystem::path>> folders;
    bool any_builtin = false;
    for (const std::string& path : files) {
        if (path.starts_with("builtin:")) {
            any_builtin = true;
            const std::string name = path.substr(8);
            const std::optional<std::string_view> text = name.ends_with(".track") ? assets::text(name) : std::nullopt;
            if (!text) return std::unexpected(fmt::format("no built-in track file '{}'", name));
            sources.emplace_back(name, std::string(*text));
            folders.emplace_back(std::nullopt);
            continue;
        }
        std::optional<std::string> text = read_file(path);
        if (!text) return std::unexpected(fmt::format("cannot read '{}'", path));
        sources.emplace_back(file_name_of(path), std::move(*text));
        folders.emplace_back(std::filesystem::path(path).parent_path());
    }
    add_neighbours(sources, folders);
    // A built-in file imports its siblings ("sounds.track"): offer them all, after the rest.
    if (any_builtin) {
        for (const assets::EmbeddedFile& file : assets::all()) {
            if (!file.name.ends_with(".track") || named(sources, file.name)) continue;
            sources.emplace_back(std::string(file.name), std::string(*assets::text(file.name)));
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
