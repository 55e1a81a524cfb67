// What turns a composer's songs into a fight: the program of every given file,
// the checks that its phase songs have the structure the fight relies on (the
// battle counts beats at the warden's tempo in 32-beat phases and moves the music
// on through the "phase" parameter), and their score sheets.
#include "fight_songs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "fight/score_reader.hpp"
#include "fight/warden.hpp"
#include "sources.hpp"

namespace velorinth::music::tool {

namespace {

constexpr float PHASE_LENGTH = 32.0f;
constexpr std::uint32_t BEATS_PER_BAR = 4;
constexpr std::string_view PHASE_PARAMETER = "phase";
// Steps 8 to 124 of a phase fire (beats 2 to 31): the battle is quiet before and after.
constexpr int FIRST_FIRING_STEP = 8;
constexpr int LAST_FIRING_STEP = 124;
// The generated entry that imports every given file. No file's name can hold a "/",
// so it never stands for one of them.
constexpr std::string_view FIGHT_ENTRY = "velorinth-music/fight";

std::string phase_song(int warden, int phase) {
    return fmt::format("{}{}", warden_info(warden).key, phase);
}

// The song the music moves to at the end of a phase song while "phase" is `phase`:
// the first jump taken, as the player takes them. A condition on anything but "phase"
// (plays, random, another parameter) cannot be told in advance and counts as not taken.
std::optional<std::string> jump_at_phase(const SongProgram& program, const Song& song, float phase) {
    for (const Jump& jump : song.jumps) {
        if (!program.resolve_song(jump.target)) continue;
        if (!jump.condition) return jump.target;
        if (jump.condition->source != PHASE_PARAMETER) continue;
        if (compare(jump.condition->comparison, phase, jump.condition->value)) return jump.target;
    }
    return std::nullopt;
}

// The notes a song's cue layers hold, motif placements expanded, saturating at
// `limit` + 1; each layer is measured once however often the song lists it.
std::size_t cue_notes(const SongProgram& program, const Song& song, std::size_t limit) {
    std::map<std::string_view, std::size_t> measured;
    std::size_t total = 0;
    for (const std::string& name : song.layers) {
        CueKind kind;
        if (!cue_kind_of_layer(name, kind)) continue;
        auto [known, fresh] = measured.try_emplace(name, 0);
        if (fresh) {
            std::size_t notes = 0;
            if (const Layer* layer = program.resolve_layer(name)) {
                notes = layer->notes.size();
                for (const MotifInstance& placement : layer->motif_instances) {
                    const Motif* motif = program.resolve_motif(placement.motif);
                    notes += motif ? motif->notes.size() : 0;
                    if (notes > limit) break;
                }
            }
            known->second = std::min(notes, limit + 1);
        }
        total = std::min(total + known->second, limit + 1);
        if (total > limit) break;
    }
    return total;
}

std::size_t firing_lead_cues(const Sheet& sheet) {
    std::size_t count = 0;
    for (int step = FIRST_FIRING_STEP; step <= LAST_FIRING_STEP; ++step) {
        for (const Cue& cue : sheet.at(step))
            count += cue.kind == CueKind::Lead ? 1 : 0;
    }
    return count;
}

std::string tempo_text(const Song& song) {
    if (song.tempo_ramp == 1.0f) return fmt::format("{:g}", song.tempo);
    return fmt::format("{:g} -> {:g}", song.tempo, song.tempo * song.tempo_ramp);
}

// The problems of phase `phase` (from 1) of `warden`'s fight.
void phase_problems(const SongProgram& program, int warden, int phase, std::vector<std::string>& problems) {
    const Warden& info = warden_info(warden);
    const std::string name = phase_song(warden, phase);
    const Song* song = program.resolve_song(name);
    if (!song) {
        problems.push_back(fmt::format("no song '{}': a fight of {} plays one song a phase, {} to {}", name, info.name,
                                       phase_song(warden, 1), phase_song(warden, info.phases)));
        return;
    }
    if (song->tempo_param) {
        problems.push_back(
            fmt::format("song '{}' takes its tempo from parameter '{}', but a fight of {} counts its "
                        "beats at {:g} bpm",
                        name, song->tempo_param->name, info.name, info.tempo));
    } else if (song->tempo != info.tempo || song->tempo_ramp != 1.0f) {
        problems.push_back(fmt::format("song '{}' plays at {} bpm, but a fight of {} counts its beats at {:g} bpm",
                                       name, tempo_text(*song), info.name, info.tempo));
    }
    if (song->signature.beats_per_bar != BEATS_PER_BAR || song->signature.beat_unit != BEATS_PER_BAR) {
        problems.push_back(fmt::format("song '{}' is in {}/{}, but a fight song is in 4/4 (@signature 4)", name,
                                       song->signature.beats_per_bar, song->signature.beat_unit));
    }
    const std::optional<float> length = program.song_length(name);
    if (!length) {
        problems.push_back(
            fmt::format("song '{}' lists a layer that no layer defines, so its length is unknown; a "
                        "fight phase loops every 32 beats (@length 32)",
                        name));
    } else if (*length != PHASE_LENGTH) {
        problems.push_back(
            fmt::format("song '{}' lasts {:g} beats, but a fight phase loops every 32 (@length 32)", name, *length));
    }
    for (const std::string& layer_name : song->layers) {
        const Layer* layer = program.resolve_layer(layer_name);
        if (layer && layer->loop && *layer->loop != PHASE_LENGTH) {
            problems.push_back(
                fmt::format("song '{}' has layer '{}' looping every {:g} beats, but a fight phase loops "
                            "every 32 (@loop 32)",
                            name, layer_name, *layer->loop));
        }
    }
    if (!song->params.contains(std::string(PHASE_PARAMETER))) {
        problems.push_back(
            fmt::format("song '{}' has no 'phase' parameter (@param phase {}), which the fight sets to "
                        "move its music on",
                        name, phase));
    }
    // A next phase song that is missing is a problem of its own, below.
    if (const std::string next = phase_song(warden, phase + 1); phase < info.phases && program.resolve_song(next)) {
        if (jump_at_phase(program, *song, static_cast<float>(phase + 1)) != next) {
            problems.push_back(
                fmt::format("song '{}' does not jump to '{}' once 'phase' is {} (it needs '@jump {} if "
                            "phase >= {}' ahead of its other jumps)",
                            name, next, phase + 1, next, phase + 1));
        }
    }
    // Counted before the sheet is read, which would otherwise hold every one of them.
    if (cue_notes(program, *song, MAX_PHASE_CUE_NOTES) > MAX_PHASE_CUE_NOTES) {
        problems.push_back(
            fmt::format("song '{}' places more than {} notes in its cue layers, the most a fight phase "
                        "reads",
                        name, MAX_PHASE_CUE_NOTES));
        return;
    }
    if (firing_lead_cues(read_sheet(program, warden, phase - 1)) == 0) {
        problems.push_back(
            fmt::format("song '{}' has no Lead layer with notes between beats 2 and 31, where a phase "
                        "fires: only {}'s groove would fire, the song itself nothing",
                        name, info.name));
    }
}

struct CustomSheets {
    int warden = -1;
    std::vector<Sheet> sheets;
};

CustomSheets& custom() {
    static CustomSheets sheets;
    return sheets;
}

}  // namespace

std::optional<int> warden_of_key(std::string_view key) {
    for (int w = 0; w < WARDEN_COUNT; ++w) {
        if (warden_info(w).key == key) return w;
    }
    return std::nullopt;
}

std::expected<SongProgram, std::string> load_fight_program(std::span<const std::string> files) {
    auto sources = load_sources(files);
    if (!sources) return std::unexpected(sources.error());
    // The fight plays every file's songs, so it imports them all, as the game's own
    // fight program imports every phase file; they are the first sources, in order.
    std::string entry;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& name = (*sources)[i].first;
        if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c); })) {
            return std::unexpected(
                fmt::format("'{}': a fight imports its files by name, and an import cannot name a "
                            "file with a space in its name",
                            files[i]));
        }
        entry += fmt::format("@import {}\n", name);
    }
    sources->emplace_back(FIGHT_ENTRY, std::move(entry));
    auto program = SongProgram::from_sources(*sources, std::string(FIGHT_ENTRY));
    if (!program) return std::unexpected(program.error().message());
    return std::move(*program);
}

std::vector<std::string> fight_problems(const SongProgram& program, int warden) {
    std::vector<std::string> problems;
    for (int phase = 1; phase <= warden_info(warden).phases; ++phase)
        phase_problems(program, warden, phase, problems);
    return problems;
}

std::vector<int> wardens_with_songs(const SongProgram& program) {
    std::vector<int> wardens;
    for (int w = 0; w < WARDEN_COUNT; ++w) {
        for (int phase = 1; phase <= warden_info(w).phases; ++phase) {
            if (program.resolve_song(phase_song(w, phase))) {
                wardens.push_back(w);
                break;
            }
        }
    }
    return wardens;
}

std::vector<Sheet> fight_sheets_of(const SongProgram& program, int warden) {
    std::vector<Sheet> sheets;
    for (int phase = 0; phase < warden_info(warden).phases; ++phase)
        sheets.push_back(read_sheet(program, warden, phase));
    return sheets;
}

void use_custom_sheets(int warden, std::vector<Sheet> sheets) {
    custom() = CustomSheets{warden, std::move(sheets)};
}

std::span<const Sheet> custom_fight_sheets(int warden) {
    const CustomSheets& sheets = custom();
    if (warden == sheets.warden) return sheets.sheets;
    return fight_sheets(warden);
}

}  // namespace velorinth::music::tool
