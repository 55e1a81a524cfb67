// Body parsers of the nine section kinds of a track document and the reference
// renaming that aliased imports need. Each parser takes the body lines of one
// "## name" block; errors carry the body-relative line number.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "music/document/document.hpp"
#include "music/song/sound.hpp"
#include "music/track/model.hpp"

namespace velorinth::music {

using Lines = std::vector<std::string>;

std::expected<Song, SectionError> parse_song(const Lines& lines);
std::expected<Layer, SectionError> parse_layer(const Lines& lines);
std::expected<Motif, SectionError> parse_motif(const Lines& lines);
std::expected<Sound, SectionError> parse_sound(const Lines& lines);
std::expected<Wave, SectionError> parse_wave(const Lines& lines);
std::expected<Snapshot, SectionError> parse_snapshot(const Lines& lines);
std::expected<SubtitleTrack, SectionError> parse_subtitles(const Lines& lines);
std::expected<ReverbPreset, SectionError> parse_reverb_preset(const Lines& lines);
std::expected<Tuning, SectionError> parse_tuning(const Lines& lines);

// Ratios divided by the first one (a first ratio of 0 divides by 1); an empty list becomes [1].
void normalize_tuning(Tuning& tuning);

// The beats a note's pitch segments add to its written duration.
float segments_length(const Note& note);
// Converts pitch-curve points (x: fraction of the note) over `length` beats into the
// note's pitch segments, its glide and its duration; segments + duration = `length`.
void convert_pitch_points(Note& note, std::span<const WavePoint> points, float length);
// An indented "pitch" curve: the points converted over the note's whole length.
void apply_pitch_points(Note& note, std::span<const WavePoint> points);
// "x y [curve], x y [curve], ..." as a point list.
std::expected<std::vector<WavePoint>, std::string> parse_points(std::string_view text);

// Old name to new name, one map per section kind, so that a renamed song does not
// drag along a layer that happens to share its name.
struct Renames {
    std::map<std::string, std::string> songs;
    std::map<std::string, std::string> layers;
    std::map<std::string, std::string> sounds;
    std::map<std::string, std::string> tunings;
    std::map<std::string, std::string> waves;
    std::map<std::string, std::string> subtitles;
    std::map<std::string, std::string> motifs;
    std::map<std::string, std::string> snapshots;
    std::map<std::string, std::string> reverbs;
    bool empty() const;
};

void rename_references(Song& song, const Renames& renames);
void rename_references(Layer& layer, const Renames& renames);
void rename_references(Motif& motif, const Renames& renames);
void rename_references(Sound& sound, const Renames& renames);
void rename_references(Wave& wave, const Renames& renames);
void rename_references(Snapshot& snapshot, const Renames& renames);
void rename_references(SubtitleTrack& subtitles, const Renames& renames);
void rename_references(ReverbPreset& preset, const Renames& renames);
void rename_references(Tuning& tuning, const Renames& renames);

}  // namespace velorinth::music
