// The score reader: one 32-beat pass of a phase song's cue layers, sixteenth by sixteenth.
#include "fight/score_reader.hpp"

#include <fmt/format.h>

#include <array>
#include <mutex>

#include "fight/tracks.hpp"
#include "fight/warden.hpp"

namespace velorinth {

namespace {

// Turns a phase song into a Sheet of cues and keeps every warden's sheets for the life of the
// process. Both read_sheet overloads end in the one that walks a song's layers. read runs that
// afresh on each call, while sheet and fight_sheets go through cache, whose first use reads them
// all.
constexpr std::string_view HAT_SOUND = "vl_hat";

struct SheetCache {
    std::array<std::vector<Sheet>, WARDEN_COUNT> sheets;
};

// Sheets are pushed in phase order, so a phase is its own index in the warden's vector. Concurrent
// first callers wait in call_once for the full build; nothing is written after it, so references
// and spans into the sheets stay valid.
const SheetCache& cache() {
    static std::once_flag once;
    static SheetCache built;
    std::call_once(once, [] {
        const std::vector<music::TrackSource> sources = builtin_track_sources();
        for (int warden = 0; warden < WARDEN_COUNT; ++warden) {
            for (int phase = 0; phase < warden_info(warden).phases; ++phase) {
                built.sheets[static_cast<std::size_t>(warden)].push_back(read_sheet(sources, warden, phase));
            }
        }
    });
    return built;
}

}  // namespace

Sheet read_sheet(const std::vector<music::TrackSource>& sources, int warden, int phase) {
    const std::string song_name = fmt::format("{}{}", warden_info(warden).key, phase + 1);
    auto program = music::SongProgram::from_sources(sources, song_name + ".track");
    if (!program) return Sheet{};
    return read_sheet(*program, warden, phase);
}

Sheet read_sheet(const music::SongProgram& program, int warden, int phase) {
    Sheet sheet;
    // Song names count from 1: phase 0 looks up the key followed by "1".
    const music::Song* song = program.resolve_song(fmt::format("{}{}", warden_info(warden).key, phase + 1));
    if (!song) return sheet;
    for (const std::string& layer_name : song->layers) {
        CueKind kind;
        if (!cue_kind_of_layer(layer_name, kind)) continue;
        const music::Layer* layer = program.resolve_layer(layer_name);
        if (!layer) continue;
        for (const music::Note& note : layer->notes) {
            if (note.sound == HAT_SOUND) continue;
            sheet.add(step_of_beat(note.start), Cue{note.pitch, note.duration, kind});
        }
        for (const music::MotifInstance& placement : layer->motif_instances) {
            // The placement's sound decides for the whole motif; the sounds of the motif's own
            // notes are not tested.
            if (placement.sound == HAT_SOUND) continue;
            const music::Motif* motif = program.resolve_motif(placement.motif);
            if (!motif) continue;
            for (const music::Note& note : motif->notes) {
                // Starts are summed before rounding: 1.1 + 1.1 beats gives 8.8, so step 9, where
                // rounding each first would give 4 + 4 = 8.
                sheet.add(step_of_beat(placement.start + note.start),
                          Cue{note.pitch + placement.transpose, note.duration, kind});
            }
        }
    }
    return sheet;
}

Sheet read(int warden, int phase) {
    return read_sheet(builtin_track_sources(), warden, phase);
}

const Sheet& sheet(int warden, int phase) {
    // Static, so the reference returned for an out-of-range request outlives the call.
    static const Sheet empty;
    if (warden < 0 || warden >= WARDEN_COUNT || phase < 0) return empty;
    const std::vector<Sheet>& sheets = cache().sheets[static_cast<std::size_t>(warden)];
    return static_cast<std::size_t>(phase) < sheets.size() ? sheets[static_cast<std::size_t>(phase)] : empty;
}

std::span<const Sheet> fight_sheets(int warden) {
    if (warden < 0 || warden >= WARDEN_COUNT) return {};
    return cache().sheets[static_cast<std::size_t>(warden)];
}

}  // namespace velorinth
