// The nine section kinds of a track document as one section set, the form the
// document container parses into and merges imports with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/document/document.hpp"
#include "music/track/model.hpp"
#include "music/track/sections.hpp"

namespace velorinth::music {

template <typename T>
struct Named {
    std::string name;
    T value;
    std::optional<std::string> origin;  // the document it came from; absent for the entry document's own
    friend bool operator==(const Named&, const Named&) = default;
};

template <typename T>
struct SectionList {
    std::vector<std::string> preamble;  // lines between the "# Kind" header and its first "## " block
    std::vector<Named<T>> items;

    // The first item of that name, or null.
    const T* find(std::string_view name) const {
        for (const Named<T>& item : items) {
            if (item.name == name) return &item.value;
        }
        return nullptr;
    }
};

struct TrackSections {
    SectionList<Song> songs;
    SectionList<Layer> layers;
    SectionList<Sound> sounds;
    SectionList<Tuning> tunings;
    SectionList<Wave> waves;
    SectionList<SubtitleTrack> subtitles;
    SectionList<Motif> motifs;
    SectionList<Snapshot> snapshots;
    SectionList<ReverbPreset> reverbs;

    // True when a kind claims `block_name` and parsed it; false when none does.
    std::expected<bool, ParseError> try_parse_into(const std::string& block_name, const std::vector<std::string>& lines,
                                                   const std::vector<Instance>& instances);
    void set_origin(const std::string& path);
    // Renames every item whose name `existing` already has to "{alias}::{name}" and makes the
    // references among these items follow.
    void qualify_collisions(const TrackSections& existing, const std::string& alias);
    void merge_first_wins(TrackSections&& other);
};

using TrackDocument = Document<TrackSections>;

// The header names of the kinds, in the order the song program checks them.
inline constexpr std::string_view SECTION_KINDS[] = {"Songs",     "Layers", "Sounds",    "Tunings", "Waves",
                                                     "Subtitles", "Motifs", "Snapshots", "Reverb"};

// The built-in sound banks behind "std:" import paths: nothing for a path that does not
// begin with "std:", the bank's text, or the error for an unknown "std:" name.
std::expected<std::optional<std::string_view>, ParseError> std_source(std::string_view path);
// The names std_source serves, for tools that list them.
std::vector<std::string_view> std_source_names();

// parse_with and resolve_imports_with_strictness for track documents, with the
// built-in banks served ahead of `loader`.
std::expected<TrackDocument, ParseError> parse_track(std::string_view text, bool strict = false);
std::expected<void, ParseError> resolve_track_imports(TrackDocument& document,
                                                      const std::optional<std::string>& base_dir, bool refresh,
                                                      bool strict, const Loader& loader, const CacheKey& key = {});

}  // namespace velorinth::music
