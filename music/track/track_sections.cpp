// Dispatch of level-1 blocks to the section kinds, origins, alias renames and the
// first-wins merge of imported sections.
#include "music/track/track_sections.hpp"

namespace velorinth::music {

namespace {

// How an item's error names its line: by the document's line number, or (songs and
// reverb presets) by the line within the item's body, counted after its leading blank
// lines, as the composer reads a song block on its own.
enum class Numbering { Document, Body };

// Turns an item-relative error into the final one. A Body error that carries a line keeps that
// number unchanged; every other case, including a Body error without a line, goes through shifted
// with the item's first line.
ParseError numbered(Numbering numbering, std::size_t first_line, const SectionError& error) {
    if (numbering == Numbering::Body && error.line) return line_error(*error.line, error.message);
    return shifted(first_line, error);
}

// Parses all instances of a block before touching the list, so a failure in the third item leaves
// no trace of the first two. Success appends, which lets a document repeat a block and have its
// items add up. Duplicate names are not checked here.
template <typename T, typename Parse>
std::expected<void, ParseError> parse_items(SectionList<T>& list, const std::vector<std::string>& lines,
                                            const std::vector<Instance>& instances, Parse parse,
                                            Numbering numbering = Numbering::Document) {
    std::vector<Named<T>> parsed;
    for (const Instance& instance : instances) {
        auto value = parse(instance.lines);
        if (!value) return std::unexpected(numbered(numbering, instance.first_line, value.error()));
        // The origin starts empty, which marks the item as not yet tagged; set_list_origin relies
        // on this.
        parsed.push_back(Named<T>{instance.name, std::move(*value), std::nullopt});
    }
    list.preamble.insert(list.preamble.end(), lines.begin(), lines.end());
    for (Named<T>& item : parsed)
        list.items.push_back(std::move(item));
    return {};
}

template <typename T>
void set_list_origin(SectionList<T>& list, const std::string& path) {
    for (Named<T>& item : list.items) {
        // Only untagged items take the path. An item already marked "b" stays "b" when the list
        // holding it is later tagged "a", so the earliest source is kept.
        if (!item.origin) item.origin = path;
    }
}

template <typename T>
void collect_collisions(const SectionList<T>& imported, const SectionList<T>& existing, const std::string& alias,
                        std::map<std::string, std::string>& renames) {
    for (const Named<T>& item : imported.items) {
        // Only names present on both sides are renamed: with alias "drums", a clashing "kick" maps
        // to "drums::kick", while an imported "snare" without a rival keeps its short name.
        if (existing.find(item.name)) renames.emplace(item.name, alias + "::" + item.name);
    }
}

// Takes two maps because definitions and references differ. An item's own name is looked up among
// the renames of its kind, while its contents may mention items of other kinds and need the full
// set.
template <typename T>
void apply_renames(SectionList<T>& list, const std::map<std::string, std::string>& own, const Renames& renames) {
    for (Named<T>& item : list.items) {
        if (auto found = own.find(item.name); found != own.end()) item.name = found->second;
        // Runs even for items that keep their name, since they may still refer to one that
        // changed.
        rename_references(item.value, renames);
    }
}

template <typename T>
void merge_list(SectionList<T>& into, SectionList<T>&& from) {
    into.preamble.insert(into.preamble.end(), from.preamble.begin(), from.preamble.end());
    for (Named<T>& item : from.items) {
        // The search covers items added earlier in this loop, so a duplicate within the incoming
        // list is dropped too. Preamble lines, in contrast, are appended whole even when no item
        // gets in.
        if (!into.find(item.name)) into.items.push_back(std::move(item));
    }
}

}  // namespace

// Returns true when the block was stored, false when the name is not a known section, and an error
// when an item fails to parse. Names must match exactly, including case.
std::expected<bool, ParseError> TrackSections::try_parse_into(const std::string& block_name,
                                                              const std::vector<std::string>& lines,
                                                              const std::vector<Instance>& instances) {
    std::expected<void, ParseError> result;
    if (block_name == "Songs") {
        result = parse_items(songs, lines, instances, parse_song, Numbering::Body);
    } else if (block_name == "Layers") {
        result = parse_items(layers, lines, instances, parse_layer);
    } else if (block_name == "Sounds") {
        result = parse_items(sounds, lines, instances, parse_sound);
    } else if (block_name == "Tunings") {
        result = parse_items(tunings, lines, instances, parse_tuning);
    } else if (block_name == "Waves") {
        result = parse_items(waves, lines, instances, parse_wave);
    } else if (block_name == "Subtitles") {
        result = parse_items(subtitles, lines, instances, parse_subtitles);
    } else if (block_name == "Motifs") {
        result = parse_items(motifs, lines, instances, parse_motif);
    } else if (block_name == "Snapshots") {
        result = parse_items(snapshots, lines, instances, parse_snapshot);
    } else if (block_name == "Reverb") {
        result = parse_items(reverbs, lines, instances, parse_reverb_preset, Numbering::Body);
    } else {
        // An unknown name is not an error at this level; nothing has been changed, and the caller
        // decides what to do with the block.
        return false;
    }
    if (!result) return std::unexpected(result.error());
    return true;
}

void TrackSections::set_origin(const std::string& path) {
    set_list_origin(songs, path);
    set_list_origin(layers, path);
    set_list_origin(sounds, path);
    set_list_origin(tunings, path);
    set_list_origin(waves, path);
    set_list_origin(subtitles, path);
    set_list_origin(motifs, path);
    set_list_origin(snapshots, path);
    set_list_origin(reverbs, path);
}

// Renames items of this set, the imported one, and leaves the existing set untouched. Call it
// before merging: afterwards the clashing items would already have been dropped. Renames are
// collected for all kinds before any is applied, because an item of one kind can refer to a
// renamed item of another.
void TrackSections::qualify_collisions(const TrackSections& existing, const std::string& alias) {
    Renames renames;
    collect_collisions(songs, existing.songs, alias, renames.songs);
    collect_collisions(layers, existing.layers, alias, renames.layers);
    collect_collisions(sounds, existing.sounds, alias, renames.sounds);
    collect_collisions(tunings, existing.tunings, alias, renames.tunings);
    collect_collisions(waves, existing.waves, alias, renames.waves);
    collect_collisions(subtitles, existing.subtitles, alias, renames.subtitles);
    collect_collisions(motifs, existing.motifs, alias, renames.motifs);
    collect_collisions(snapshots, existing.snapshots, alias, renames.snapshots);
    collect_collisions(reverbs, existing.reverbs, alias, renames.reverbs);
    if (renames.empty()) return;
    apply_renames(songs, renames.songs, renames);
    apply_renames(layers, renames.layers, renames);
    apply_renames(sounds, renames.sounds, renames);
    apply_renames(tunings, renames.tunings, renames);
    apply_renames(waves, renames.waves, renames);
    apply_renames(subtitles, renames.subtitles, renames);
    apply_renames(motifs, renames.motifs, renames);
    apply_renames(snapshots, renames.snapshots, renames);
    apply_renames(reverbs, renames.reverbs, renames);
}

// Items already here win over those in other, kind by kind, so the order of merges decides which
// definition survives. A sound and a layer may share a name without clashing. Treat other as used
// up afterwards, since its accepted items have been moved out.
void TrackSections::merge_first_wins(TrackSections&& other) {
    merge_list(songs, std::move(other.songs));
    merge_list(layers, std::move(other.layers));
    merge_list(sounds, std::move(other.sounds));
    merge_list(tunings, std::move(other.tunings));
    merge_list(waves, std::move(other.waves));
    merge_list(subtitles, std::move(other.subtitles));
    merge_list(motifs, std::move(other.motifs));
    merge_list(snapshots, std::move(other.snapshots));
    merge_list(reverbs, std::move(other.reverbs));
}

std::expected<TrackDocument, ParseError> parse_track(std::string_view text, bool strict) {
    return parse_with<TrackSections>(text, strict);
}

// Passes std_source to the shared import resolver as its source of built-in text, which is how
// "std:" paths reach the embedded banks. The document is modified in place.
std::expected<void, ParseError> resolve_track_imports(TrackDocument& document,
                                                      const std::optional<std::string>& base_dir, bool refresh,
                                                      bool strict, const Loader& loader, const CacheKey& key) {
    BuiltinSource builtin = std_source;
    return resolve_imports_with_strictness(document, base_dir, refresh, strict, loader, builtin, key);
}

}  // namespace velorinth::music
