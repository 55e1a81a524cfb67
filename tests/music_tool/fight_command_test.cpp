// velorinth-music's fight songs as a process: calibrate on copies of the game's
// own track files prints exactly the game's calibration rows of that warden;
// every song that cannot make a fight is refused by fight and calibrate with the
// same one line that check warns with; hostile fight songs are refused, not read;
// and every example of the track format reference passes check.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "declarations.hpp"
#include "fight/calibration.hpp"
#include "fight/score_reader.hpp"
#include "fight/warden.hpp"
#include "tests/music_tool/tool_test_folder.hpp"

namespace velorinth {
namespace {

using testing::ToolRun;

std::string source_file(const std::string& relative) {
    std::ifstream file(std::string(VELORINTH_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The rows of `warden` in the game's own calibration report: the block headers and
// every line that starts with the warden's label, computed here from the built-in
// sheets exactly as `velorinth --calibrate` computes the whole report.
std::string builtin_rows(int warden) {
    std::array<std::uint32_t, WARDEN_COUNT> shots{};
    for (std::uint32_t w = 0; w < WARDEN_COUNT; ++w)
        shots[w] = bot::shots_a_fight_fires(w, Difficulty::Normal, fight_sheets);
    const std::vector<bot::Run> runs =
        bot::survey_jobs(Difficulty::Normal, warden_calibration_jobs(static_cast<std::uint32_t>(warden)), fight_sheets);
    std::istringstream report(calibration_report(shots, runs));
    const std::string own = fmt::format("  {:<13} ", warden_info(warden).name);
    std::string rows;
    for (std::string line; std::getline(report, line);) {
        if (!line.starts_with("  ") || line.starts_with(own)) rows += line + "\n";
    }
    return rows;
}

// Replaces the first `from` after the line `block` (a "## name" header) with `to`.
std::string edited(std::string text, const std::string& block, const std::string& from, const std::string& to) {
    const std::size_t header = text.find(block + "\n");
    EXPECT_NE(header, std::string::npos) << block;
    const std::size_t at = text.find(from, header);
    EXPECT_NE(at, std::string::npos) << block << ": " << from;
    if (header == std::string::npos || at == std::string::npos) return text;
    return text.replace(at, from.size(), to);
}

class FightSongs : public testing::ToolTest {
  protected:
    // A built-in track file, copied into the folder.
    std::string copy_builtin(const std::string& name) { return write(name, std::string(*assets::text(name))); }
    // The worked example of the README with the game's sound palette beside it.
    std::string example(const std::string& text = source_file("tests/music_tool/fixtures/lantern-rain.track")) {
        copy_builtin("sounds.track");
        return write("lantern-rain.track", text);
    }
};

// Only the phase files are named: the palette they import lies next to them.
TEST_F(FightSongs, CalibratingCopiesOfTheBuiltInSongsPrintsTheGamesRowsOfThatWarden) {
    for (const int warden : {0, COMPOSER}) {
        const Warden& info = warden_info(warden);
        copy_builtin("sounds.track");
        std::string files;
        for (int phase = 1; phase <= info.phases; ++phase)
            files += " '" + copy_builtin(fmt::format("{}{}.track", info.key, phase)) + "'";
        // The tool's survey and the one here run side by side: each takes one core.
        auto tool = std::async(std::launch::async,
                               [&] { return run("calibrate" + files + " --warden " + std::string(info.key)); });
        const std::string expected = builtin_rows(warden);
        const ToolRun result = tool.get();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, expected) << info.key;
    }
}

TEST_F(FightSongs, TheWorkedExampleMakesAFightWithoutAWarning) {
    const ToolRun checked = run("check '" + example() + "'");
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("song lumen3"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("no warnings"), std::string::npos) << checked.out;
}

// Each structure the fight relies on, broken in the worked example: fight and
// calibrate refuse with one line naming the song before anything plays, and check
// warns with the same line.
TEST_F(FightSongs, ASongThatCannotMakeAFightIsToldWhyInOneLine) {
    struct Case {
        std::string block;
        std::string from;
        std::string to;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"## lumen3", "## lumen3", "## lumen4",
         "no song 'lumen3': a fight of LUMEN plays one song a phase, lumen1 to lumen3"},
        {"## lumen2", "@tempo 112", "@tempo 120",
         "song 'lumen2' plays at 120 bpm, but a fight of LUMEN counts its beats at 112 bpm"},
        {"## lumen1", "@tempo 112", "@tempo 112 140",
         "song 'lumen1' plays at 112 -> 140 bpm, but a fight of LUMEN counts its beats at 112 bpm"},
        {"## lumen1", "@tempo 112", "@tempo param speed",
         "song 'lumen1' takes its tempo from parameter 'speed', but a fight of LUMEN counts its beats at 112 bpm"},
        {"## lumen3", "@signature 4", "@signature 3",
         "song 'lumen3' is in 3/4, but a fight song is in 4/4 (@signature 4)"},
        {"## lumen1", "@length 32", "@length 16",
         "song 'lumen1' lasts 16 beats, but a fight phase loops every 32 (@length 32)"},
        {"## rain2_Lead", "@loop 32", "@loop 16",
         "song 'lumen2' has layer 'rain2_Lead' looping every 16 beats, but a fight phase loops every 32 (@loop 32)"},
        {"## lumen2", "@param phase 1\n", "",
         "song 'lumen2' has no 'phase' parameter (@param phase 2), which the fight sets to move its music on"},
        {"## lumen1", "@jump lumen2 if phase >= 2\n", "",
         "song 'lumen1' does not jump to 'lumen2' once 'phase' is 2 (it needs '@jump lumen2 if phase >= 2' ahead of "
         "its other jumps)"},
        {"## lumen1", "if phase >= 2", "if phase >= 3",
         "song 'lumen1' does not jump to 'lumen2' once 'phase' is 2 (it needs '@jump lumen2 if phase >= 2' ahead of "
         "its other jumps)"},
        {"## lumen2", "@jump lumen3 if phase >= 3\n@jump lumen2", "@jump lumen2\n@jump lumen3 if phase >= 3",
         "song 'lumen2' does not jump to 'lumen3' once 'phase' is 3 (it needs '@jump lumen3 if phase >= 3' ahead of "
         "its other jumps)"},
        {"## lumen3", "@layer rain3_Lead", "@layer rain3_Melody",
         "song 'lumen3' has no Lead layer with notes between beats 2 and 31, where a phase fires: only LUMEN's groove "
         "would fire, the song itself nothing"},
    };
    for (const Case& c : cases) {
        const std::string file =
            example(edited(source_file("tests/music_tool/fixtures/lantern-rain.track"), c.block, c.from, c.to));
        for (const std::string command : {"fight", "calibrate"}) {
            const ToolRun refused = run(command + " '" + file + "' --warden lumen", "DISPLAY= SDL_AUDIODRIVER=dummy ");
            EXPECT_EQ(refused.status, 1) << command << ": " << c.problem;
            EXPECT_EQ(refused.err, "Error: " + c.problem + "\n") << command;
            EXPECT_EQ(refused.out, "") << command;
        }
        const ToolRun checked = run("check '" + file + "'");
        EXPECT_EQ(checked.status, 0) << checked.err;
        EXPECT_NE(checked.out.find("\nwarning: " + c.problem + "\n"), std::string::npos) << checked.out;
    }
}

// Files built to make the fight read or play without end are refused before the
// score reader or the song player ever sees them.
TEST_F(FightSongs, HostileFightSongsAreRefusedBeforeAnythingReadsOrPlaysThem) {
    const std::string source = source_file("tests/music_tool/fixtures/lantern-rain.track");
    std::string motifs;
    for (int i = 0; i < 1100; ++i)
        motifs += "motif rain_fall 2 vl_woodwind\n";
    std::string listings;
    for (int i = 0; i < 5000; ++i)
        listings += "@layer rain1_Lead\n";
    const std::string too_many =
        "song 'lumen1' places more than 4096 notes in its cue layers, the most a fight phase reads";
    struct Case {
        std::string what;
        std::string text;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"a motif of four notes placed 1,100 times", edited(source, "## rain1_Lead", "@volume 2.2\n", motifs),
         too_many},
        {"the Lead layer listed 5,000 times", edited(source, "## lumen1", "@layer rain1_Lead\n", listings), too_many},
        {"a pad note of 100,000 beats without a loop",
         edited(edited(source, "## rain1_Pad", "@loop 32\n", ""), "## rain1_Pad", "vl_pad 0 -12 7.5",
                "vl_pad 0 -12 100000"),
         "song 'lumen1' cannot play: layer 'rain1_Pad' lasts longer than the 10 minutes a layer may render"},
        {"a tempo that is no number", edited(source, "## lumen1", "@tempo 112", "@tempo nan"),
         "in import lantern-rain.track: line 1: invalid number for tempo: 'nan'"},
    };
    for (const Case& c : cases) {
        const ToolRun refused =
            run("fight '" + example(c.text) + "' --warden lumen", "DISPLAY= SDL_AUDIODRIVER=dummy ");
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_EQ(refused.err, "Error: " + c.problem + "\n") << c.what;
    }
}

TEST_F(FightSongs, CommandLineMistakesOfFightAndCalibrate) {
    const std::string file = example();
    struct Case {
        std::string arguments;
        std::string first_line;
    };
    const std::vector<Case> cases = {
        {"fight '" + file + "'", "Error: 'fight' needs --warden KEY"},
        {"calibrate '" + file + "'", "Error: 'calibrate' needs --warden KEY"},
        {"fight --warden lumen", "Error: 'fight' needs at least one FILE"},
        {"calibrate --warden lumen", "Error: 'calibrate' needs at least one FILE"},
        {"fight '" + file + "' --warden lumen --phase 4", "Error: command line: --phase must be from 1 to 3 for lumen"},
        {"fight '" + file + "' --warden nobody", "Error: command line: "},
        {"fight '" + file + "' --warden lumen --gifts pulse,wings", "Error: command line: "},
        {"fight '" + file + "' --warden lumen --gifts shard,pulse,shard,shard",
         "Error: command line: --gifts names each gift once, and shard at most twice"},
        {"calibrate '" + file + "' --warden lumen --difficulty hard", "Error: command line: "},
    };
    for (const Case& c : cases) {
        const ToolRun result = run(c.arguments, "DISPLAY= ");
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_TRUE(result.err.starts_with(c.first_line)) << c.arguments << "\n" << result.err;
    }
}

// The options library is all the declarations link: their words for wardens and
// gifts are held here to the roster's.
TEST(FightOptions, NameTheRostersWardensAndGifts) {
    for (const auto& declaration : {music::tool::fight_options(), music::tool::calibrate_options()}) {
        const auto built = declaration.build();
        ASSERT_TRUE(built.has_value());
        const auto warden = std::find_if(built->specs.begin(), built->specs.end(),
                                         [](const options::OptionSpec& spec) { return spec.name == "warden"; });
        ASSERT_NE(warden, built->specs.end());
        ASSERT_EQ(warden->kind.choices.size(), static_cast<std::size_t>(WARDEN_COUNT));
        for (int w = 0; w < WARDEN_COUNT; ++w)
            EXPECT_EQ(warden->kind.choices[static_cast<std::size_t>(w)], warden_info(w).key);
    }
    const std::vector<std::string> gifts = music::tool::gift_keys();
    ASSERT_EQ(gifts.size(), static_cast<std::size_t>(GIFT_COUNT));
    EXPECT_EQ(gifts[static_cast<std::size_t>(Gift::Pulse)], "pulse");
    EXPECT_EQ(gifts[static_cast<std::size_t>(Gift::Shard)], "shard");
    EXPECT_EQ(gifts[static_cast<std::size_t>(Gift::Shield)], "shield");
    EXPECT_EQ(gifts[static_cast<std::size_t>(Gift::Reach)], "reach");
    EXPECT_EQ(gifts[static_cast<std::size_t>(Gift::Tide)], "tide");
}

// The reference for composers shows the track format by example; each example is
// a whole track file that check builds without a warning.
TEST_F(FightSongs, EveryExampleOfTheTrackFormatReferencePassesCheck) {
    const std::string reference = source_file("docs/track-format.md");
    ASSERT_FALSE(reference.empty());
    constexpr std::string_view OPEN = "```track\n";
    int examples = 0;
    for (std::size_t at = reference.find(OPEN); at != std::string::npos; at = reference.find(OPEN, at)) {
        at += OPEN.size();
        const std::size_t end = reference.find("```\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string name = fmt::format("example{}.track", ++examples);
        copy_builtin("sounds.track");
        const ToolRun checked = run("check '" + write(name, reference.substr(at, end - at)) + "'");
        EXPECT_EQ(checked.status, 0) << name << "\n" << reference.substr(at, end - at) << checked.err;
        EXPECT_NE(checked.out.find("no warnings"), std::string::npos) << name << "\n" << checked.out;
        at = end;
    }
    EXPECT_GE(examples, 10);
}

}  // namespace
}  // namespace velorinth
