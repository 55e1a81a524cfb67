// The built-in track files: the two sound banks exactly as the game names them,
// the fight songs' structure as the roster needs it, lead lines the bullets can
// follow, and every song rendered once through the real mixer and measured.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fight/score_reader.hpp"
#include "fight/tracks.hpp"
#include "fight/warden.hpp"
#include "game/audio.hpp"
#include "music/track/track_sections.hpp"
#include "song_render.hpp"

namespace velorinth {
namespace {

using music::TrackSource;

// Checks the built-in tracks in two stages: first as parsed text and resolved programs, then as
// sound. One table of expected songs drives the song tests, so a song missing from it gets no
// title, structure, level or hash check. Sources are looked up by file name, and a missing one is
// reported as a failure and read as empty text. The rendering tests share one cache, so whichever
// runs first pays for the renders and the others reuse them. The fight-song test goes by warden
// and phase instead and reads its cues through the sheet reader.
const std::string& source_text(const std::vector<TrackSource>& sources, const std::string& file) {
    for (const TrackSource& source : sources) {
        if (source.first == file) return source.second;
    }
    // Static because the function returns a reference, which has to outlive the call. ADD_FAILURE
    // marks the test as failed but doesn't leave the function, so a value is still needed here.
    static const std::string none;
    ADD_FAILURE() << "no built-in source " << file;
    return none;
}

// A parse error is recorded as a test failure and an empty document comes back, so callers must
// check that a list has items before they index it. `sources` is held in a local because
// `source_text` returns a reference into it.
music::TrackDocument parse_file(const std::string& file) {
    const auto sources = builtin_track_sources();
    auto document = music::parse_track(source_text(sources, file));
    EXPECT_TRUE(document.has_value()) << file << ": " << (document ? "" : document.error().message());
    return document ? std::move(*document) : music::TrackDocument{};
}

struct BankSound {
    const char* name;
    std::size_t harmonics;
    float volume;
};

// The order of `expected` is part of the check: sound i in the file is compared with row i. This
// returns void because the ASSERT macros leave by a plain return; they end this helper, not the
// test that called it.
void expect_bank(const std::string& file, const std::string& song, const std::string& title,
                 const std::vector<BankSound>& expected) {
    const music::TrackDocument document = parse_file(file);
    EXPECT_EQ(document.meta.title, title);
    ASSERT_EQ(document.sections.songs.items.size(), 1u);
    EXPECT_EQ(document.sections.songs.items[0].name, song);
    EXPECT_EQ(document.sections.songs.items[0].value.tempo, 120.0f);
    // Fatal on purpose: the loop below indexes both lists by the same i, so unequal sizes would
    // read past the end of one of them.
    ASSERT_EQ(document.sections.sounds.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& sound = document.sections.sounds.items[i];
        EXPECT_EQ(sound.name, expected[i].name);
        EXPECT_EQ(sound.value.harmonics.size(), expected[i].harmonics) << sound.name;
        EXPECT_FLOAT_EQ(sound.value.volume, expected[i].volume) << sound.name;
    }
    // A bank holds sounds and its single song but no layers of its own.
    EXPECT_TRUE(document.sections.layers.items.empty());
}

TEST(SoundBanks, SharedPaletteHoldsTheNineteenSoundsInOrder) {
    expect_bank("sounds.track", "sounds", "Velorinth — Shared Sounds",
                {{"vl_kick", 1, 0.75f},
                 {"vl_hat", 1, 0.18f},
                 {"vl_snare", 1, 0.3f},
                 {"vl_pad", 2, 0.22f},
                 {"vl_bell", 2, 0.32f},
                 {"vl_woodwind", 2, 0.34f},
                 {"vl_bass", 2, 0.5f},
                 {"vl_tick", 2, 0.18f},
                 {"vl_march", 2, 0.3f},
                 {"vl_whistle", 2, 0.3f},
                 {"vl_glass", 2, 0.22f},
                 {"vl_air", 1, 0.06f},
                 {"vl_chip", 2, 0.3f},
                 {"vl_stamp", 2, 0.3f},
                 {"vl_engine", 2, 0.4f},
                 {"vl_buzzer", 2, 0.32f},
                 {"vl_wave", 2, 0.28f},
                 {"vl_lap", 1, 0.08f},
                 {"vl_deep", 2, 0.38f}});
}

TEST(SoundBanks, EffectBankHoldsTheEightCueSoundsInOrder) {
    expect_bank("sfx.track", "sfx", "Velorinth — One-Shot Effects",
                {{"graze", 2, 0.3f},
                 {"hit", 1, 0.55f},
                 {"shift", 2, 0.45f},
                 {"select", 2, 0.3f},
                 {"confirm", 2, 0.4f},
                 {"back", 2, 0.32f},
                 {"shield", 2, 0.4f},
                 {"type", 1, 0.12f}});
}

// One row of the expected-song table. `warden` is the index handed to `warden_info` and
// `fight_track`, `length` is in beats, and `layers` holds names without the song's prefix, in the
// order the song must list them.
struct SongShape {
    std::string song;
    int warden;  // -1: a scene song
    int phase;   // from 1
    float tempo;
    float length;
    std::vector<std::string> layers;
};

// Built once on first use and then shared by reference. The row order is also the order in which
// the hash table is printed.
const std::vector<SongShape>& song_shapes() {
    static const std::vector<SongShape> shapes = [] {
        std::vector<SongShape> list{
            {"lumen1", 0, 1, 112, 32, {"Pad", "Bass", "Bells", "Lead"}},
            {"lumen2", 0, 2, 112, 32, {"Pad", "Bass", "Bells", "Pulse", "Lead"}},
            {"lumen3", 0, 3, 112, 32, {"Pad", "Bass", "Bells", "Pulse", "Sparkle", "Lead", "Answer"}},
            {"tess1", 1, 1, 132, 32, {"Clock", "Bass", "Lead"}},
            {"tess2", 1, 2, 132, 32, {"Clock", "Bass", "Kick", "Snare", "Lead", "Whistle"}},
            {"tess3", 1, 3, 132, 32, {"Clock", "Bass", "Kick", "Snare", "Lead", "Whistle", "Counter"}},
            {"drift1", 2, 1, 100, 32, {"Bed", "Drone", "Glass", "Lead"}},
            {"drift2", 2, 2, 100, 32, {"Bed", "Drone", "Glass", "Tail", "Air", "Lead"}},
            {"drift3", 2, 3, 100, 32, {"Bed", "Drone", "Glass", "Tail", "Air", "Bass", "Lead"}},
            {"quadra1", 3, 1, 126, 32, {"Stamps", "Bass", "Lead"}},
            {"quadra2", 3, 2, 126, 32, {"Stamps", "Bass", "Hats", "Lead"}},
            {"quadra3", 3, 3, 126, 32, {"Stamps", "Bass", "Hats", "Lead", "Second", "Arps"}},
            {"ferrum1", 4, 1, 140, 32, {"Kick", "Bass", "Pads", "Lead"}},
            {"ferrum2", 4, 2, 140, 32, {"Kick", "Bass", "Hats", "Pads", "Stabs", "Lead", "Answer"}},
            {"ferrum3", 4, 3, 140, 32, {"Kick", "Bass", "Hats", "Pads", "Stabs", "Lead", "Answer", "Alarm"}},
            {"mara1", 5, 1, 92, 32, {"Sway", "Pad", "Wash", "Lead"}},
            {"mara2", 5, 2, 92, 32, {"Sway", "Pad", "Wash", "Drum", "Glass", "Lead"}},
            {"mara3", 5, 3, 92, 32, {"Sway", "Pad", "Wash", "Drum", "Glass", "Lead"}},
        };
        // The first five composer songs differ in name and phase alone, so a loop writes their
        // rows: composer1 to composer5, each with the same four layers.
        for (int phase = 1; phase <= 5; ++phase) {
            list.push_back(
                {"composer" + std::to_string(phase), 6, phase, 128, 32, {"Bass", "Harmony", "Kick", "Lead"}});
        }
        // The last composer phase has its own row because it adds Harmony_Bright and Bells to
        // those four layers.
        list.push_back({"composer6", 6, 6, 128, 32, {"Bass", "Harmony", "Harmony_Bright", "Kick", "Lead", "Bells"}});
        list.push_back({"title", -1, 0, 84, 32, {"Pad", "Bass", "Bells", "Motif"}});
        list.push_back({"story", -1, 0, 76, 32, {"Pad", "Bass", "Fragment", "Air"}});
        list.push_back({"victory", -1, 0, 128, 8, {"Fanfare", "Sparkle", "Pad", "Drums"}});
        list.push_back({"gameover", -1, 0, 72, 8, {"Line", "Pad"}});
        list.push_back({"ending", -1, 0, 96, 32, {"Pad", "Bass", "Bells", "Lead"}});
        return list;
    }();
    return shapes;
}

// The two songs named here must have no jumps at all; the other scene songs must jump back to
// themselves.
bool loops(const std::string& song) {
    return song != "victory" && song != "gameover";
}

// The program a song plays in: a fight's phases together behind "fight.track",
// a scene song from its own file, as the audio front builds them.
std::expected<music::SongProgram, music::ParseError> program_for(const SongShape& shape) {
    // Each call starts from a fresh copy of the sources, so the "fight.track" added for one warden
    // can't end up in another warden's program.
    std::vector<TrackSource> sources = builtin_track_sources();
    if (shape.warden < 0) return music::SongProgram::from_sources(sources, shape.song + ".track");
    sources.emplace_back("fight.track", fight_track(shape.warden));
    return music::SongProgram::from_sources(sources, "fight.track");
}

// Gives the exact title for scene songs and for wardens before COMPOSER. For tess2 that is
// "Velorinth — Tess of the Tracks (phase 2)". Composer songs get an empty string, as their titles
// are checked by prefix in the test itself.
std::string expected_title(const SongShape& shape) {
    static const std::map<std::string, std::string> scenes{{"title", "Title"},
                                                           {"story", "Story"},
                                                           {"victory", "Victory"},
                                                           {"gameover", "Game Over"},
                                                           {"ending", "Ending"}};
    static const char* const wardens[] = {"Lumen, the Lantern", "Tess of the Tracks", "Drift, the Comet",
                                          "Quadra, the Clerk",  "Ferrum, the Engine", "Mara, the Tide"};
    // `at` throws for a scene song without an entry, so a new scene row in the table needs a title
    // in `scenes` too.
    if (shape.warden < 0) return "Velorinth — " + scenes.at(shape.song);
    if (shape.warden < COMPOSER) {
        return "Velorinth — " + std::string(wardens[shape.warden]) + " (phase " + std::to_string(shape.phase) + ")";
    }
    return {};
}

TEST(Songs, FilesCarryTheirSongAndTitle) {
    const auto sources = builtin_track_sources();
    // 31 is the 29 songs of the table plus the two sound banks. A track added to the built-in
    // sources fails here until this count is raised, which is a reminder to give it a table row as
    // well.
    EXPECT_EQ(sources.size(), 31u);
    for (const SongShape& shape : song_shapes()) {
        SCOPED_TRACE(shape.song);
        const std::string& text = source_text(sources, shape.song + ".track");
        // The import has to be the very first line, with this exact spelling and a bare newline; a
        // comment or a carriage return ahead of that newline would fail.
        EXPECT_TRUE(text.starts_with("@import sounds.track\n"));
        const music::TrackDocument document = parse_file(shape.song + ".track");
        ASSERT_FALSE(document.sections.songs.items.empty());
        EXPECT_EQ(document.sections.songs.items[0].name, shape.song);
        const std::string title = document.meta.title.value_or("");
        if (shape.warden == COMPOSER) {
            // The prefix stops after the phase number, without the closing bracket, so a composer
            // title may carry more text behind it.
            EXPECT_TRUE(title.starts_with("Velorinth — The Composer, who wrote the world (phase " +
                                          std::to_string(shape.phase)))
                << title;
        } else {
            EXPECT_EQ(title, expected_title(shape));
        }
        EXPECT_TRUE(document.meta.description.has_value());
    }
}

TEST(Songs, StructureFollowsTheTable) {
    for (const SongShape& shape : song_shapes()) {
        SCOPED_TRACE(shape.song);
        // Resolving through the whole program, not the single file, lets layers and motifs that
        // come from imports be found.
        auto program = program_for(shape);
        ASSERT_TRUE(program.has_value()) << program.error().message();
        const music::Song* song = program->resolve_song(shape.song);
        ASSERT_NE(song, nullptr);
        // The tempo is checked against the warden's own entry here and against the table below, so
        // changing a fight's tempo means changing the roster, the songs and this table together.
        if (shape.warden >= 0) {
            EXPECT_EQ(song->tempo, warden_info(shape.warden).tempo);
        }
        EXPECT_EQ(song->tempo, shape.tempo);
        EXPECT_EQ(song->signature.beats_per_bar, 4u);
        EXPECT_EQ(song->length, shape.length);

        std::vector<std::string> layers;
        // Layers are named after their song: "Pad" in the row of lumen1 stands for "lumen1_Pad".
        for (const std::string& layer : shape.layers)
            layers.push_back(shape.song + "_" + layer);
        EXPECT_EQ(song->layers, layers);

        std::vector<std::string> targets;
        for (const music::Jump& jump : song->jumps)
            targets.push_back(jump.target);
        if (shape.warden >= 0) {
            EXPECT_EQ(song->params, (std::map<std::string, float>{{"phase", 1.0f}}));
            const std::string key(warden_info(shape.warden).key);
            const int last = warden_info(shape.warden).phases;
            std::vector<std::string> expected;
            // A fight song lists the jump to the next phase ahead of the jump to itself. For tess1
            // the targets are tess2, then tess1; a warden's last phase has just the jump to
            // itself.
            if (shape.phase < last) expected.push_back(key + std::to_string(shape.phase + 1));
            expected.push_back(shape.song);
            EXPECT_EQ(targets, expected);
            // The first jump must ask for a phase of at least the next number: in phase 1 that is
            // "phase" >= 2. With the parameter's default of 1 the condition doesn't hold, so the
            // song repeats until the game raises it.
            if (shape.phase < last && !song->jumps.empty()) {
                const auto& condition = song->jumps.front().condition;
                ASSERT_TRUE(condition.has_value());
                EXPECT_EQ(condition->source, "phase");
                EXPECT_EQ(condition->comparison, music::Comparison::GreaterOrEqual);
                EXPECT_EQ(condition->value, static_cast<float>(shape.phase + 1));
            }
            // The jump back to the song itself carries no condition, so the song has somewhere to
            // go when no later phase is asked for.
            EXPECT_FALSE(song->jumps.back().condition.has_value());
        } else {
            EXPECT_TRUE(song->params.empty());
            // A looping scene song has exactly one jump, to itself; victory and gameover must have
            // none.
            EXPECT_EQ(targets, loops(shape.song) ? std::vector<std::string>{shape.song} : std::vector<std::string>{});
        }

        for (const std::string& name : layers) {
            const music::Layer* layer = program->resolve_layer(name);
            ASSERT_NE(layer, nullptr) << name;
            if (shape.warden >= 0) {
                // Fight layers must loop over 32 beats, which is also the length of every fight
                // song in the table.
                EXPECT_EQ(layer->loop, 32.0f) << name;
            }
            // Everything starts inside one pass of the song, so the sheet and the loop agree.
            for (const music::Note& note : layer->notes) {
                EXPECT_GE(note.start, 0.0f) << name;
                EXPECT_LT(note.start, shape.length) << name;
            }
            for (const music::MotifInstance& placed : layer->motif_instances) {
                const music::Motif* motif = program->resolve_motif(placed.motif);
                ASSERT_NE(motif, nullptr) << placed.motif;
                // A motif's notes count from where the motif is placed, so both starts are added:
                // a motif at beat 28 with a note at 4 lands on beat 32 and fails in a 32-beat
                // song. Just the start is tested, so a note may still sound past the end.
                for (const music::Note& note : motif->notes)
                    EXPECT_LT(placed.start + note.start, shape.length) << name;
            }
        }
    }
}

TEST(FightSongs, LeadLinesAreMelodiesThatGrowAcrossPhases) {
    const auto sources = builtin_track_sources();
    for (int warden = 0; warden < WARDEN_COUNT; ++warden) {
        const int phases = warden_info(warden).phases;
        std::vector<std::size_t> leads;
        // `read_sheet` counts phases from 0, while song names count from 1, hence the + 1 in the
        // trace.
        for (int phase = 0; phase < phases; ++phase) {
            SCOPED_TRACE(std::string(warden_info(warden).key) + std::to_string(phase + 1));
            const Sheet sheet = read_sheet(sources, warden, phase);
            leads.push_back(sheet.count(CueKind::Lead));
            // The limits hold for each phase on its own: at least 24 lead cues, and a range from
            // lowest to highest of at least 12 that stays between -14 and 19.
            EXPECT_GE(leads.back(), 24u);
            EXPECT_GE(sheet.high - sheet.low, 12.0f);
            EXPECT_GE(sheet.low, -14.0f);
            EXPECT_LE(sheet.high, 19.0f);
        }
        // Compares the last phase with the first and nothing between, so a middle phase may have
        // fewer leads than the one before. A warden with a single phase would fail, since its
        // count can't exceed itself.
        EXPECT_GT(leads.back(), leads.front()) << warden_info(warden).key;
    }
}

// The songs sit between 0.10 and 0.25 RMS. Below 0.03 (about -30 dBFS) a song
// would vanish under the sound cues, which peak near 0.5; above 0.3 (about
// -10 dBFS, where the square-wave chip songs come closest) the mix would lean
// on the soft clipper all the time.
constexpr float MIN_RMS = 0.03f;
constexpr float MAX_RMS = 0.3f;
// The clipper caps the peak at 1 anyway; what matters is that the mix touches
// its knee (0.8) on accents only, never for long.
constexpr float MAX_OVER_KNEE = 0.01f;

// Every song rendered once for all the tests below: under the sanitizers one
// pass over the songs costs seconds. Set VELORINTH_TRACK_WAVS to a folder to get
// every song as a WAV file and its levels on standard output, for listening.
const std::expected<tracks::SongRender, std::string>& rendered(const SongShape& shape) {
    // A std::map keeps its entries in place when others are added, so references handed out
    // earlier stay valid while more songs are rendered.
    static std::map<std::string, std::expected<tracks::SongRender, std::string>> renders;
    if (auto found = renders.find(shape.song); found != renders.end()) return found->second;
    auto program = program_for(shape);
    // A program that fails to build is stored as an error under the song's name, just as a failed
    // render is. Later tests then see the same message without a second attempt.
    std::expected<tracks::SongRender, std::string> render =
        program ? tracks::render_song(*program, shape.song) : std::unexpected(program.error().message());
    if (render) {
        if (const char* wav_dir = std::getenv("VELORINTH_TRACK_WAVS")) {
            std::printf("%-10s peak %.3f rms %.3f over-knee %.4f |", shape.song.c_str(), render->peak, render->rms,
                        render->over_knee);
            for (const tracks::LayerLevel& layer : render->layers)
                std::printf(" %s %.2f", layer.name.substr(layer.name.find('_') + 1).c_str(), layer.peak);
            std::printf("\n");
            EXPECT_TRUE(tracks::write_wav(std::string(wav_dir) + "/" + shape.song + ".wav", *render));
        }
        // Must stay behind the WAV export, which needs the samples. A test that wants them later
        // has to measure them in `render_song` instead, as cached results come back without any.
        render->samples = {};  // the levels and the hash are all the tests keep
    }
    return renders.emplace(shape.song, std::move(render)).first->second;
}

TEST(Songs, EverySongRendersBalancedWithNoSilentLayer) {
    for (const SongShape& shape : song_shapes()) {
        SCOPED_TRACE(shape.song);
        const auto& render = rendered(shape);
        // Fatal, because reading the levels of a failed render isn't allowed; the songs after it
        // in the table then go unchecked in this test.
        ASSERT_TRUE(render.has_value()) << render.error();
        // The peak already includes the layer's volume, so a layer turned down to zero fails here
        // just like one that renders silence.
        for (const tracks::LayerLevel& layer : render->layers)
            EXPECT_GT(layer.peak, 1e-3f) << layer.name;
        EXPECT_LE(render->peak, 1.0f);
        EXPECT_GE(render->rms, MIN_RMS);
        EXPECT_LE(render->rms, MAX_RMS);
        EXPECT_LE(render->over_knee, MAX_OVER_KNEE);
    }
}

// What every song renders to, bit for bit (every layer buffer and the mix). Work on
// the renderer's speed must leave these alone; a song changed on purpose gets its
// new value in the same commit: the failure prints the whole table to paste here.
const std::map<std::string, std::uint64_t> RENDER_HASHES = {
    {"lumen1", 0x2D6908C8470FAB1Bull},    {"lumen2", 0x8E2CEBF1C50C007Dull},    {"lumen3", 0xCCF14A5E5603FD54ull},
    {"tess1", 0x53D570F6C0591AFEull},     {"tess2", 0x695908BA43DC3AFAull},     {"tess3", 0xA7EA325025CA020Full},
    {"drift1", 0x88C13D00E306EC52ull},    {"drift2", 0xAC9ADBC524699E09ull},    {"drift3", 0xD6EE7920F71A9790ull},
    {"quadra1", 0xDD283BCA378044AEull},   {"quadra2", 0x1425E189C488C8BEull},   {"quadra3", 0xBD1ED5D7214454FBull},
    {"ferrum1", 0xDA66A33BA3FA6C5Bull},   {"ferrum2", 0xA2DA93CCE1EFE5D7ull},   {"ferrum3", 0xA38996564351D12Eull},
    {"mara1", 0xD23642CF93B41EFEull},     {"mara2", 0xA4B174A3ABB6502Cull},     {"mara3", 0xCDD2B5C01C354394ull},
    {"composer1", 0xCBE7E4137D10AFD7ull}, {"composer2", 0xC68671FEC885FFF7ull}, {"composer3", 0x4693841665E693B9ull},
    {"composer4", 0xCA9A36BF9AC219B3ull}, {"composer5", 0x5B36B6CA640BD13Full}, {"composer6", 0xC2F4CEB50F52CF48ull},
    {"title", 0xAE1C7204E138134Cull},     {"story", 0x5C581051A3C7484Eull},     {"victory", 0xCE7B8B22927CFF94ull},
    {"gameover", 0x346E8553152F94C5ull},  {"ending", 0xD49291A42E9A06A8ull},
};

// The song player keeps its renders in 16-bit blocks: what the device plays may differ
// from the floats' mix by no more than one 16-bit step.
TEST(Songs, PackedRendersPlayWithinOneSixteenBitStep) {
    constexpr float ONE_STEP = 1.0f / 32768.0f;
    float largest = 0.0f;
    for (const SongShape& shape : song_shapes()) {
        const auto& render = rendered(shape);
        ASSERT_TRUE(render.has_value()) << shape.song << ": " << render.error();
        // Mixes of different lengths report an infinite difference, so they fail this limit too.
        EXPECT_LE(render->packed_difference, ONE_STEP) << shape.song;
        largest = std::max(largest, render->packed_difference);
    }
    // Shown as a share of one step, so the margin can be read even when the test passes: a
    // difference of 1/65536 prints as 0.500.
    std::printf("largest difference of a packed mix: %.3f of a 16-bit step\n", largest / ONE_STEP);
}

TEST(Songs, RendersAreBitForBitUnchanged) {
    std::string table;
    for (const SongShape& shape : song_shapes()) {
        const auto& render = rendered(shape);
        ASSERT_TRUE(render.has_value()) << shape.song << ": " << render.error();
        // The longest row, with a nine-letter song name, takes 43 characters with its terminator,
        // so there is ample room; snprintf would cut a longer one short.
        char row[96];
        std::snprintf(row, sizeof row, "    {\"%s\", 0x%016llXull},\n", shape.song.c_str(),
                      static_cast<unsigned long long>(render->hash));
        // Every row is collected, matching or not, so the printed table can replace the old one
        // whole.
        table += row;
        const auto expected = RENDER_HASHES.find(shape.song);
        // A song without an entry counts as a mismatch. The check is non-fatal so that the loop
        // goes on and the table covers all songs.
        EXPECT_TRUE(expected != RENDER_HASHES.end() && expected->second == render->hash)
            << shape.song << " renders differently";
    }
    if (HasFailure()) std::printf("The renders now hash to:\n%s", table.c_str());
}

}  // namespace
}  // namespace velorinth
