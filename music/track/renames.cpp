// Reference renaming for aliased imports: every place a section names another
// section of a given kind follows that kind's rename map.
#include "music/track/sections.hpp"

namespace velorinth::music {

namespace {

// Looks the name up once and does not chase the result. With a to b and b to c in the map, "a"
// becomes "b", and a swap of two names works. For the same reason, applying one map twice to a
// section can rename a name twice.
void follow(std::string& name, const std::map<std::string, std::string>& renames) {
    if (auto found = renames.find(name); found != renames.end()) name = found->second;
}

void follow(std::optional<std::string>& name, const std::map<std::string, std::string>& renames) {
    if (name) follow(*name, renames);
}

// The target is a song; the "via" name belongs to motifs or sounds depending on its kind, which
// itself stays unchanged.
void rename_jump(Jump& jump, const Renames& renames) {
    follow(jump.target, renames.songs);
    if (jump.via) follow(jump.via->name, jump.via->kind == JumpVia::Kind::Motif ? renames.motifs : renames.sounds);
}

}  // namespace

// True only if all nine maps are empty. A map added to Renames must be added here too, or its
// renames could count as none.
bool Renames::empty() const {
    return songs.empty() && layers.empty() && sounds.empty() && tunings.empty() && waves.empty() && subtitles.empty() &&
           motifs.empty() && snapshots.empty() && reverbs.empty();
}

void rename_references(Song& song, const Renames& renames) {
    for (std::string& layer : song.layers)
        follow(layer, renames.layers);
    for (Jump& jump : song.jumps)
        rename_jump(jump, renames);
    for (JumpAt& jump : song.jump_ats)
        rename_jump(jump.jump, renames);
}

void rename_references(Layer& layer, const Renames& renames) {
    follow(layer.tuning, renames.tunings);
    for (Effect& effect : layer.effects) {
        if (effect.kind == Effect::Kind::ReverbPreset) follow(effect.name, renames.reverbs);
    }
    for (Note& note : layer.notes)
        follow(note.sound, renames.sounds);
    for (MotifInstance& instance : layer.motif_instances) {
        follow(instance.motif, renames.motifs);
        follow(instance.sound, renames.sounds);
        follow(instance.tuning, renames.tunings);
    }
    // Subtrack placements name layers, so they follow the layer map.
    for (SubtrackInstance& instance : layer.subtrack_instances) {
        follow(instance.layer, renames.layers);
        follow(instance.tuning, renames.tunings);
    }
}

// A section of this kind refers to no other section by name. The empty overload lets the same call
// be made for all nine kinds.
void rename_references(Motif&, const Renames&) {}

void rename_references(Sound& sound, const Renames& renames) {
    for (Harmonic& harmonic : sound.harmonics)
        follow(harmonic.wave, renames.waves);
}

void rename_references(Wave&, const Renames&) {}
void rename_references(Snapshot&, const Renames&) {}
void rename_references(SubtitleTrack&, const Renames&) {}
void rename_references(ReverbPreset&, const Renames&) {}
void rename_references(Tuning&, const Renames&) {}

}  // namespace velorinth::music
