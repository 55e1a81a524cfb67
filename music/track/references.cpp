// Finding the names of a song program that resolve to nothing.
#include "music/track/references.hpp"

#include <set>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>

#include "music/song/waveform.hpp"

namespace velorinth::music {

namespace {

using Kind = DanglingReference::Kind;

using Names = std::unordered_set<std::string_view>;

// The set holds views into the item names, not copies, so the section list must outlive the set
// and stay unmodified while it is in use. Names that occur twice collapse into one entry, which is
// enough for a membership test.
template <typename T>
Names names_of(const SectionList<T>& list) {
    Names names;
    for (const Named<T>& item : list.items)
        names.insert(item.name);
    return names;
}

// The names of each kind, looked up once per reference rather than by a walk through
// every section of a document that may hold a great many.
struct Finder {
    // Builds the six sets up front, after which a check costs one hash lookup however many
    // sections there are. The views inside them tie the Finder to the sections it was built from.
    explicit Finder(const TrackSections& sections)
        : layers(names_of(sections.layers)),
          sounds(names_of(sections.sounds)),
          motifs(names_of(sections.motifs)),
          tunings(names_of(sections.tunings)),
          waves(names_of(sections.waves)),
          reverbs(names_of(sections.reverbs)) {}

    Names layers, sounds, motifs, tunings, waves, reverbs;
    // Keeps the order in which references were met, while `seen` only answers whether one was
    // already reported. The sorted set alone would lose document order.
    std::vector<DanglingReference> found;
    std::set<std::tuple<Kind, std::string, std::string>> seen;

    // Records a reference the first time its kind, owner and name occur together. A layer with
    // forty notes on a missing sound "kick" yields one entry, but a second layer playing "kick"
    // yields its own, because the owner is part of the key.
    void note(Kind kind, const std::string& owner, const std::string& name) {
        if (seen.emplace(kind, owner, name).second) found.push_back({kind, owner, name});
    }
    // A sound resolves to the document's sound of that name, else the fallback instrument.
    void sound(const std::string& owner, const std::string& name) {
        if (!sounds.contains(name) && !is_standard_waveform(name)) note(Kind::Sound, owner, name);
    }
    // A placement or layer without a tuning holds no reference, so nothing is looked up or
    // reported for it.
    void tuning(const std::string& owner, const std::optional<std::string>& name) {
        if (name && !tunings.contains(*name)) note(Kind::Tuning, owner, *name);
    }
    // Custom waves come first, so a wave named like a built-in one is never missing.
    void wave(const std::string& owner, const std::string& name) {
        if (!waves.contains(name) && !is_standard_waveform(name)) note(Kind::Wave, owner, name);
    }

    // Checks the layers and the "via" clauses of both jump lists. Jump targets and "@jump-at"
    // marker names are not looked up here; SongProgram has separate queries for those.
    void song(const std::string& name, const Song& song) {
        for (const std::string& layer : song.layers) {
            if (!layers.contains(layer)) note(Kind::Layer, name, layer);
        }
        auto via = [&](const Jump& jump) {
            if (!jump.via) return;
            // The kind decides which set is searched. A missing motif has no fallback, while a
            // sound may still resolve to a built-in waveform.
            if (jump.via->kind == JumpVia::Kind::Motif) {
                if (!motifs.contains(jump.via->name)) note(Kind::ViaMotif, name, jump.via->name);
            } else if (!sounds.contains(jump.via->name) && !is_standard_waveform(jump.via->name)) {
                note(Kind::ViaSound, name, jump.via->name);
            }
        };
        for (const Jump& jump : song.jumps)
            via(jump);
        for (const JumpAt& jump : song.jump_ats)
            via(jump.jump);
    }

    void layer(const std::string& name, const Layer& layer) {
        tuning(name, layer.tuning);
        for (const Effect& effect : layer.effects) {
            // The name is looked up as a reverb only for this kind of effect; other kinds are
            // passed over.
            if (effect.kind == Effect::Kind::ReverbPreset && !reverbs.contains(effect.name)) {
                note(Kind::Reverb, name, effect.name);
            }
        }
        for (const Note& played : layer.notes)
            sound(name, played.sound);
        for (const MotifInstance& instance : layer.motif_instances) {
            if (!motifs.contains(instance.motif)) note(Kind::Motif, name, instance.motif);
            sound(name, instance.sound);
            tuning(name, instance.tuning);
        }
        // A subtrack is itself a layer, so its name is searched among the layers and not in a set
        // of its own.
        for (const SubtrackInstance& instance : layer.subtrack_instances) {
            if (!layers.contains(instance.layer)) note(Kind::Subtrack, name, instance.layer);
            tuning(name, instance.tuning);
        }
    }

    void sound_waves(const std::string& name, const Sound& sound) {
        for (const Harmonic& harmonic : sound.harmonics) {
            // A harmonic with a duty plays a pulse, whatever its wave says.
            if (harmonic.duty <= 0.0f) wave(name, harmonic.wave);
        }
        // A modulation of depth 0 or below is skipped, so its wave name is not reported. An empty
        // wave name stands for "sine". The loop goes over pointers so that neither modulation is
        // copied.
        for (const Modulation* modulation : {&sound.vibrato, &sound.tremolo}) {
            if (modulation->depth > 0.0f) wave(name, modulation->wave.empty() ? "sine" : modulation->wave);
        }
    }
};

}  // namespace

// Walks every section, so a layer that no song lists is still checked. The three loops fix the
// order of the result: songs, layers, then sounds.
std::vector<DanglingReference> dangling_references(const SongProgram& program) {
    const TrackSections& sections = program.document.sections;
    Finder finder(sections);
    for (const Named<Song>& song : sections.songs.items)
        finder.song(song.name, song.value);
    for (const Named<Layer>& layer : sections.layers.items)
        finder.layer(layer.name, layer.value);
    for (const Named<Sound>& sound : sections.sounds.items)
        finder.sound_waves(sound.name, sound.value);
    // `found` is a member and not a local variable, so a plain return would copy the vector.
    return std::move(finder.found);
}

// The switch has no default, which lets a compiler warn when a new kind is added without its text.
// The empty string after it is reached only by a value outside the enumeration.
std::string describe(const DanglingReference& reference) {
    const std::string& owner = reference.owner;
    const std::string& name = reference.name;
    switch (reference.kind) {
        case Kind::Layer:
            return fmt::format("song '{}' lists layer '{}', which no layer defines", owner, name);
        case Kind::Sound:
            return fmt::format("layer '{}' plays sound '{}', which no sound defines", owner, name);
        case Kind::Motif:
            return fmt::format("layer '{}' places motif '{}', which no motif defines", owner, name);
        case Kind::Subtrack:
            return fmt::format("layer '{}' places subtrack '{}', which no layer defines", owner, name);
        case Kind::Tuning:
            return fmt::format("layer '{}' uses tuning '{}', which no tuning defines, so it is ignored", owner, name);
        case Kind::Reverb:
            return fmt::format("layer '{}' uses reverb '{}', which no reverb preset defines", owner, name);
        case Kind::Wave:
            return fmt::format("sound '{}' uses wave '{}', which is neither a built-in wave nor a '# Waves' section",
                               owner, name);
        case Kind::ViaMotif:
            return fmt::format("song '{}' jumps via motif '{}', which no motif defines", owner, name);
        case Kind::ViaSound:
            return fmt::format("song '{}' jumps via sound '{}', which no sound defines", owner, name);
    }
    return {};
}

}  // namespace velorinth::music
