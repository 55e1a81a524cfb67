// The song program: one track document with everything it imports, checked, with
// the entry song chosen and the name lookups the player and the game use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/track/track_sections.hpp"

namespace velorinth::music {

// Subtrack placements nest at most this deep below the layer a song names: rendering
// gathers a layer's notes through them recursively and refuses a deeper chain with
// "subtrack nesting deeper than 64 levels at layer '…'".
inline constexpr std::size_t MAX_SUBTRACK_DEPTH = 64;

// A named in-memory track text, as ("lumen1.track", text).
using TrackSource = std::pair<std::string, std::string>;

struct SongProgram {
    TrackDocument document;
    std::string entry;
    std::optional<std::string> base;

    // Builds from in-memory sources: imports resolve by file name among them, "std:" from the built-in banks.
    static std::expected<SongProgram, ParseError> from_sources(const std::vector<TrackSource>& sources,
                                                               const std::string& entry);
    // Checks a document whose imports are already merged and chooses its entry song.
    static std::expected<SongProgram, ParseError> from_document(TrackDocument document,
                                                                std::optional<std::string> base);

    const Song* entry_song() const { return resolve_song(entry); }
    const Song* resolve_song(std::string_view name) const { return document.sections.songs.find(name); }
    const Layer* resolve_layer(std::string_view name) const { return document.sections.layers.find(name); }
    const Motif* resolve_motif(std::string_view name) const { return document.sections.motifs.find(name); }
    const Sound* resolve_sound(std::string_view name) const { return document.sections.sounds.find(name); }
    const Wave* resolve_wave(std::string_view name) const { return document.sections.waves.find(name); }
    const Tuning* resolve_tuning(std::string_view name) const { return document.sections.tunings.find(name); }
    const Snapshot* resolve_snapshot(std::string_view name) const { return document.sections.snapshots.find(name); }
    const SubtitleTrack* resolve_subtitles(std::string_view name) const {
        return document.sections.subtitles.find(name);
    }
    const ReverbPreset* resolve_reverb_preset(std::string_view name) const {
        return document.sections.reverbs.find(name);
    }
    const Song* resolve_jump(const Jump& jump) const { return resolve_song(jump.target); }

    // Length in beats as the player measures it; nothing for an unknown song, or for a
    // song without an explicit length that lists a layer the document lacks.
    std::optional<float> song_length(std::string_view song) const;
    // Layers at which a chain of subtrack placements comes back to itself, sorted, once each.
    std::vector<std::string> cyclic_subtracks() const;
    // Layers that songs name whose subtrack chains run deeper than MAX_SUBTRACK_DEPTH,
    // with the depth of their deepest chain (cycles not followed), in song order, once each.
    std::vector<std::pair<std::string, std::size_t>> deep_subtracks() const;
    // Jump targets that name no song, in song order, once each.
    std::vector<std::string> unresolved_jump_targets() const;
    // "@jump-at" marker names that name no marker of their song, as (song, marker).
    std::vector<std::pair<std::string, std::string>> unresolved_jump_markers() const;
};

std::expected<void, ParseError> check_meta_directives(const std::vector<std::string>& preamble);
std::expected<void, ParseError> check_section_preambles(const TrackSections& sections);

// The song's layers in its order, or the first name that is no layer of the document.
std::expected<std::vector<const Layer*>, std::string> resolve_layers(const TrackSections& sections, const Song& song);
// The latest beat at which anything the layer places (notes, motifs, subtracks) ends.
float layer_content_end_recursive(const TrackSections& sections, const Layer& layer);
// The song's explicit length, else the latest content end among its layers (0 for none).
float song_length(const TrackSections& sections, const Song& song, const std::vector<const Layer*>& layers);

}  // namespace velorinth::music
