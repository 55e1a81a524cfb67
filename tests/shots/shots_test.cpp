// The screenshot mode: the 19 games of the gallery in the states their
// pictures show, the fight preparer, and one whole run of the mode into a
// temporary directory that leaves the save file alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "game/launch.hpp"
#include "game/shots.hpp"

namespace velorinth {
namespace {

// Compared with the shots index by index, so the order counts. A new shot needs its name here and
// a new total in the message that Run expects.
constexpr std::array<std::string_view, 19> NAMES = {"01-title",
                                                    "02-chapters",
                                                    "03-settings",
                                                    "04-help",
                                                    "05-prologue",
                                                    "06-dialogue",
                                                    "10-fight-lumen",
                                                    "11-fight-tess",
                                                    "12-fight-drift",
                                                    "13-fight-quadra",
                                                    "14-fight-ferrum",
                                                    "15-fight-mara",
                                                    "16-fight-composer-shift",
                                                    "17-fight-spent-grazes",
                                                    "20-pause",
                                                    "21-result",
                                                    "22-defeat",
                                                    "23-credits",
                                                    "24-epilogue"};

// Returns a reference into the game, so the game must outlive it; a battle taken from a temporary
// has to be copied. A game in another scene makes std::get throw.
const Battle& battle_of(const Game& game) {
    return std::get<scene::Fight>(game.scene).battle;
}

// The shots are built once for the suite and shared by its tests, which get them as const and so
// can't disturb one another.
class Gallery : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { shots = new std::vector<Shot>(scenes()); }
    static void TearDownTestSuite() {
        delete shots;
        shots = nullptr;
    }
    // A reference has to be returned, so an unknown name has no fallback value: the failure is
    // recorded with the name first, then the process ends.
    static const Game& game(std::string_view name) {
        for (const Shot& shot : *shots)
            if (shot.name == name) return shot.game;
        ADD_FAILURE() << "no shot " << name;
        std::abort();
    }
    static std::vector<Shot>* shots;
};
std::vector<Shot>* Gallery::shots = nullptr;

TEST_F(Gallery, NamesInOrderAndTheSaveEachShows) {
    // Fatal on purpose of the loop below, which indexes the shots up to NAMES.size().
    ASSERT_EQ(shots->size(), NAMES.size());
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        const Shot& shot = (*shots)[i];
        EXPECT_EQ(shot.name, NAMES[i]);
        // These five show a default save; the other shots carry the gallery's progress.
        const bool fresh = shot.name == "03-settings" || shot.name == "04-help" || shot.name == "05-prologue" ||
                           shot.name == "06-dialogue" || shot.name == "24-epilogue";
        EXPECT_EQ(shot.game.save, fresh ? Save{} : gallery_progress()) << shot.name;
        EXPECT_FALSE(shot.game.persist) << shot.name;
    }
    const Save progress = gallery_progress();
    // Four ranked rooms and three unranked ones. The gifts checked in the Fight test follow from
    // these ranks.
    EXPECT_EQ(progress.ranks, (std::array<std::uint8_t, 7>{3, 2, 1, 2, NO_RANK, NO_RANK, NO_RANK}));
}

// Times are compared exactly. A clock summed from frames of 1/60 s could drift off a round value
// and would then fail here.
TEST_F(Gallery, ScenesAndClocks) {
    EXPECT_EQ(std::get<scene::Title>(game("01-title").scene).selection, 0u);
    EXPECT_EQ(game("01-title").clock, 4.0f);
    EXPECT_EQ(std::get<scene::Chapters>(game("02-chapters").scene).cursor, 2u);
    EXPECT_EQ(game("02-chapters").clock, 3.0f);
    EXPECT_EQ(std::get<scene::Settings>(game("03-settings").scene).selection, 3u);
    EXPECT_TRUE(std::holds_alternative<scene::Help>(game("04-help").scene));

    const auto& prologue = std::get<scene::Story>(game("05-prologue").scene);
    EXPECT_EQ(prologue.kind, StoryKind::Chapters);
    EXPECT_EQ(prologue.lines.size(), 7u);
    EXPECT_EQ(prologue.index, 2u);
    EXPECT_EQ(prologue.typed, 400.0f);
    EXPECT_EQ(prologue.time, 2.0f);
    const auto& dialogue = std::get<scene::Story>(game("06-dialogue").scene);
    EXPECT_EQ(dialogue.kind, StoryKind::Meeting);
    // Compared with the source of the lines, so a reworded meeting doesn't break the test, but a
    // shot of another meeting does.
    EXPECT_EQ(dialogue.lines, meeting_lines(4));
    EXPECT_EQ(dialogue.typed, 30.0f);
    EXPECT_EQ(game("06-dialogue").clock, 2.0f);
    const auto& epilogue = std::get<scene::Story>(game("24-epilogue").scene);
    EXPECT_EQ(epilogue.kind, StoryKind::Epilogue);
    EXPECT_EQ(epilogue.index, 5u);
    // Looked up through the shot's own index, so lines added or removed before this one show up as
    // a failure.
    EXPECT_EQ(epilogue.lines[epilogue.index].text, "Velorinth.");

    const auto& result = std::get<scene::Result>(game("21-result").scene);
    EXPECT_EQ(result.time, 3.0f);
    EXPECT_EQ(result.grazes, 74u);
    EXPECT_EQ(result.hits, 1u);
    EXPECT_EQ(result.warden, 2);
    EXPECT_EQ(result.gift, Gift::Shield);
    EXPECT_EQ(result.rank, 2);
    EXPECT_TRUE(result.new_best);
    EXPECT_FALSE(result.composer_opened);
    const auto& defeat = std::get<scene::Defeat>(game("22-defeat").scene);
    EXPECT_EQ(defeat.warden, 3);
    EXPECT_EQ(defeat.time, 2.0f);
    EXPECT_EQ(std::get<scene::Credits>(game("23-credits").scene).time, 4.0f);
    EXPECT_EQ(game("23-credits").clock, 4.0f);
}

TEST_F(Gallery, FightsPastTheirSongsEndShowNoBullets) {
    for (std::string_view name :
         {"10-fight-lumen", "11-fight-tess", "13-fight-quadra", "14-fight-ferrum", "15-fight-mara"}) {
        const Battle& battle = battle_of(game(name));
        EXPECT_EQ(battle.outcome, Outcome::Won) << name;
        EXPECT_TRUE(battle.bullets.empty()) << name;
        EXPECT_EQ(game(name).clock, 12.0f) << name;
    }
    // The counterpart to the five above: this song is still running, so bullets must be on screen.
    // It shows that an empty field isn't simply what a gallery fight looks like.
    const Battle& drift = battle_of(game("12-fight-drift"));
    EXPECT_EQ(drift.outcome, Outcome::Fighting);
    EXPECT_FALSE(drift.bullets.empty());
}

// The picture needs the moment when Rails still holds and Coast is already announced. A shift in
// the fight's timing would lose one of the two.
TEST_F(Gallery, TheComposerStandsBeforeARuleChange) {
    const Battle& battle = battle_of(game("16-fight-composer-shift"));
    EXPECT_EQ(battle.phase, 1);
    EXPECT_EQ(battle.rule(), Rule::Rails);
    EXPECT_EQ(battle.warning(), Rule::Coast);
    EXPECT_TRUE(battle.events.empty());
}

TEST_F(Gallery, SpentGrazesHollowTheRoundsLeftOfCentreOnly) {
    const Battle& spent = battle_of(game("17-fight-spent-grazes"));
    // The same fight run again without the spent grazes. Pairing bullets by index relies on the
    // run being repeatable: equal input must give the same bullets in the same order.
    const Battle plain = battle_of(fight(0, 40.0f, {0.0f, 0.0f}));
    ASSERT_EQ(spent.bullets.size(), plain.bullets.size());
    // Spending changes the marks on bullets alone; the graze count and the resonance stay those of
    // the plain run.
    EXPECT_EQ(spent.grazes, plain.grazes);
    EXPECT_EQ(spent.resonance, plain.resonance);
    // Half the arena's width to the left of the origin, at mid height.
    const Vec2 point{-0.5f * spent.arena.size.x, 0.0f};
    int hollowed = 0;
    float sum_x = 0.0f;
    for (std::size_t i = 0; i < spent.bullets.size(); ++i) {
        const Bullet& b = spent.bullets[i];
        // An equal mark means the bullet was left alone, or was already grazed in both runs, so it
        // says nothing about the hollowing.
        if (b.grazed == plain.bullets[i].grazed) continue;
        ++hollowed;
        sum_x += b.x;
        // The bullet's own radius is added because touching the circle of 260 with its edge is
        // enough; its centre may lie outside.
        EXPECT_LE(length(b.position() - point), 260.0f + b.radius);
        EXPECT_EQ(b.shape, Shape::Round);
    }
    EXPECT_GT(hollowed, 5);
    // With nothing hollowed this is 0 / 0, a NaN, and the comparison fails as it should.
    EXPECT_LT(sum_x / static_cast<float>(hollowed), -100.0f);
}

TEST_F(Gallery, PauseMenuOpenOnRestartFight) {
    const auto& fight = std::get<scene::Fight>(game("20-pause").scene);
    EXPECT_EQ(fight.mode, PauseMode::Menu);
    // The cursor is a position in the menu, so reordering the entries changes what the picture
    // highlights and has to be followed here.
    EXPECT_EQ(fight.pause_cursor, 1u);
    EXPECT_EQ(fight.battle.warden, 5);
}

// At 140 per minute a frame of 1/60 s is about 0.039 beats, and 40 beats take about 1028.6 frames.
// The run can only stop on a whole frame, so the tolerance of 0.05 leaves room for one frame of
// overshoot.
TEST(Fight, RunsTheSongOnItsOwnAndNeverLetsTheSoulFall) {
    const Game game = fight(4, 40.0f, {0.6f, 0.0f});
    const Battle& battle = battle_of(game);
    // 40 beats at 140 per minute, a frame of 1/60 s each.
    EXPECT_NEAR(battle.beats(), 40.0f, 0.05f);
    EXPECT_GT(battle.hp, 1u);
    // The events of the run must not be left waiting in the battle, or the first update after it
    // would act on them all at once.
    EXPECT_TRUE(battle.events.empty());
    EXPECT_TRUE(game.fx.bursts.empty());  // run on the battle alone: no effects
    EXPECT_EQ(game.clock, 12.0f);
    // The gallery's progress brings the gifts of the ranked rooms: PULSE, a shard, SHIELD, REACH.
    EXPECT_TRUE(battle.gifts.has(Gift::Pulse));
    EXPECT_EQ(battle.gifts.shards(), 1u);
    EXPECT_EQ(battle.max_hp, 4u);

    // A negative length runs no frame at all: elapsed stays exactly 0 instead of going backwards.
    const Game none = fight(0, -3.0f, {1.0f, 1.0f});
    EXPECT_EQ(battle_of(none).elapsed, 0.0f);
    // Lumen's own room is ranked: her fight carries no PULSE of her own.
    EXPECT_FALSE(battle_of(none).gifts.has(Gift::Pulse));
}

// PNG signature, then the IHDR chunk: width, height, depth, colour type, ..., interlace.
struct PngHeader {
    // The defaults are values a good picture can't have: no size, and -1 for interlace because 0
    // is a valid entry. A file that can't be read therefore fails the checks.
    std::uint32_t width = 0, height = 0;
    int depth = 0, colour_type = 0, interlace = -1;
};

// The 33 bytes are the signature (8), the chunk's length and type (4 + 4), its data (13) and its
// checksum (4). The data starts at 16, so width is at 16, height at 20, depth at 24, colour type
// at 25 and interlace at 28. A short or missing file sets the stream's fail state and gives the
// default header.
PngHeader read_header(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 33> bytes{};
    in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    constexpr std::array<unsigned char, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngHeader header;
    if (!in || !std::equal(SIGNATURE.begin(), SIGNATURE.end(), bytes.begin())) return header;
    // PNG stores the high byte first: 0, 0, 5, 0 is 5 * 256 = 1280. Widening to 32 unsigned bits
    // before the shift keeps a high byte of 128 or more out of an int's sign bit.
    auto big_endian = [&](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    };
    header.width = big_endian(16);
    header.height = big_endian(20);
    header.depth = bytes[24];
    header.colour_type = bytes[25];
    header.interlace = bytes[28];
    return header;
}

// Binary, so the comparison with the saved text is byte for byte. A file that can't be opened
// reads as an empty string.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test an empty directory. The process id in its name keeps test processes running side
// by side apart, and clearing it first removes what a killed run with the same id left behind.
class Run : public ::testing::Test {
  protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() / ("velorinth-shots-" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Hides the battle's Outcome inside this fixture and its tests; here the name means the result
    // of a launch.
    struct Outcome {
        std::string out, err;
        int status;
    };
    // Goes through launch as the command line does, but within this process, with both streams
    // caught. The arguments are views into directory, which outlives the call.
    static Outcome start(const std::filesystem::path& directory) {
        std::ostringstream out, err;
        const std::array<std::string_view, 2> arguments = {"--screenshots", directory.native()};
        const int status = launch(arguments, out, err, built_in_modes());
        return {out.str(), err.str(), status};
    }

    std::filesystem::path root;
};

TEST_F(Run, WritesTheGalleryAndLeavesTheSaveAlone) {
    const std::filesystem::path data = root / "data";
    const std::filesystem::path save = data / "velorinth" / "save";
    std::filesystem::create_directories(save.parent_path());
    const std::string saved = "music 0.25\neffects 1\nshake 0\nfullscreen true\ndifficulty fierce\nrank 5 C\n";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // time is read below.
    std::ofstream(save, std::ios::binary) << saved;
    // The time catches a rewrite with identical bytes, which comparing the contents would miss.
    const auto written_at = std::filesystem::last_write_time(save);
    // Points the save lookup at the file above. The checks from here to unsetenv are EXPECT, so a
    // failed one doesn't leave the test with the variable still set.
    setenv("XDG_DATA_HOME", data.c_str(), 1);

    // Parents are created as needed.
    const std::filesystem::path directory = root / "a" / "b";
    const Outcome run = start(directory);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Wrote 19 screenshots to " + directory.string() + "\n");
    EXPECT_EQ(run.err, "");

    // Counting the entries catches files too many, such as leftovers; the loop over NAMES catches
    // missing ones.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, NAMES.size());
    for (std::string_view name : NAMES) {
        const PngHeader header = read_header(directory / (std::string(name) + ".png"));
        EXPECT_EQ(header.width, 1280u) << name;
        EXPECT_EQ(header.height, 960u) << name;
        EXPECT_EQ(header.depth, 8) << name;
        // Colour type 6 is RGB with alpha, so a pixel has four channels of 8 bits.
        EXPECT_EQ(header.colour_type, 6) << name;
        EXPECT_EQ(header.interlace, 0) << name;
    }
    EXPECT_EQ(contents(save), saved);
    EXPECT_EQ(std::filesystem::last_write_time(save), written_at);
    unsetenv("XDG_DATA_HOME");
}

// A plain file in the middle of the path fails for every user, unlike a directory without write
// permission, which root could still write to.
TEST_F(Run, ADirectoryThatCannotBeCreatedFailsBeforeDrawing) {
    const std::filesystem::path blocker = root / "file";
    std::ofstream(blocker) << "not a directory";
    const auto direct = render_all(blocker / "shots");
    // Fatal, because reading error() from a result that holds a value is undefined.
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error(), std::make_error_code(std::errc::not_a_directory).message());

    const Outcome run = start(blocker / "shots");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The same failure through launch: the reason gets its prefix on the error stream, and the
    // status turns to 1.
    EXPECT_EQ(run.err, "Error: cannot render screenshots: Not a directory\n");
    EXPECT_FALSE(std::filesystem::exists(blocker / "shots"));
}

}  // namespace
}  // namespace velorinth
