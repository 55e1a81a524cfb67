// Reading score sheets from small track sets shaped like the game's own.
#include <gtest/gtest.h>

#include <limits>

#include "fight/score_reader.hpp"

namespace velorinth {
namespace {

// Wraps the given song and layer text in one track of 32 beats. The motif hook is in the set
// whether or not a layer places it: pitch 0 at beat 0 and pitch 3 half a beat later.
std::vector<music::TrackSource> ferrum2(const std::string& layers, const std::string& bodies) {
    return {{"ferrum2.track", "# Songs\n## ferrum2\n@tempo 140\n@length 32\n" + layers + "\n# Layers\n" + bodies +
                                  "\n# Motifs\n## hook\n0 0 1\n0.5 3 0.5\n"}};
}

// A step is a quarter of a beat: 31.8 * 4 = 127.2 lands on step 127, while 31.9 * 4 = 127.6 rounds
// to 128, one past the last step, and is dropped.
TEST(ScoreReader, StepsRoundAndDropPastTheEnd) {
    const Sheet sheet = read_sheet(ferrum2("@layer ferrum2_Lead",
                                           "## ferrum2_Lead\nsaw 31.9 5 0.1\nsaw 31.8 7 0.1\n"
                                           "saw 0.125 2 0.5\nvl_hat 4 9 0.1\n"),
                                   4, 1);
    EXPECT_EQ(sheet.count(CueKind::Lead), 2u);
    ASSERT_EQ(sheet.at(127).size(), 1u);
    EXPECT_EQ(sheet.at(127)[0].pitch, 7.0f);
    ASSERT_EQ(sheet.at(1).size(), 1u);  // 0.5 rounds away from zero
    EXPECT_EQ(sheet.at(1)[0].duration, 0.5f);
    EXPECT_TRUE(sheet.at(16).empty());  // the hat sound gives no cue
    EXPECT_TRUE(sheet.at(128).empty());
    EXPECT_EQ(sheet.low, 2.0f);
    EXPECT_EQ(sheet.high, 7.0f);
}

// Clamping keeps huge and infinite beats from overflowing the int. -0.2 * 4 rounds to -1 and is
// held at 0.
TEST(ScoreReader, StepOfBeatRoundsAndSaturates) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    const std::pair<float, int> cases[] = {
        {0.0f, 0},
        {0.125f, 1},
        {0.124f, 0},
        {31.8f, 127},
        {31.9f, 128},
        {-0.2f, 0},
        {-1e30f, 0},
        {-INF, 0},
        {1e10f, SHEET_STEPS},
        {INF, SHEET_STEPS},
        {std::numeric_limits<float>::quiet_NaN(), SHEET_STEPS},  // a NaN start is no step at all
    };
    for (auto [beat, step] : cases)
        EXPECT_EQ(step_of_beat(beat), step) << beat;
}

// Hook at beat 16 puts its notes on steps 64 and 66, and transpose 2 turns pitches 0 and 3 into 2
// and 5. Height is measured over the lead alone: (3 - 2) / (5 - 2) = 1/3. The bass at -12 would
// change that if it counted.
TEST(ScoreReader, LayersByTheirEndingAndMotifPlacements) {
    const Sheet sheet = read_sheet(
        ferrum2("@layer ferrum2_Hats\n@layer composer6_Harmony_Bright\n@layer ferrum2_Bass\n@layer ferrum2_Lead",
                "## ferrum2_Hats\nsaw 0 0 1\n## composer6_Harmony_Bright\nsaw 0 0 1\n## ferrum2_Bass\nsaw 0 -12 1\n"
                "## ferrum2_Lead\nmotif hook 16 saw transpose 2\n"),
        4, 1);
    EXPECT_EQ(sheet.count(CueKind::Bass), 1u);
    ASSERT_EQ(sheet.at(0).size(), 1u);
    EXPECT_EQ(sheet.at(0)[0].kind, CueKind::Bass);
    ASSERT_EQ(sheet.at(64).size(), 1u);
    ASSERT_EQ(sheet.at(66).size(), 1u);
    EXPECT_EQ(sheet.at(66)[0].pitch, 5.0f);
    EXPECT_EQ(sheet.at(66)[0].kind, CueKind::Lead);
    EXPECT_FLOAT_EQ(sheet.height(3.0f), 1.0f / 3.0f);
}

// Neither a song absent from the set nor a tempo line without its @ throws; the caller gets a
// sheet it can query as usual.
TEST(ScoreReader, BrokenOrMissingSongsGiveTheEmptySheet) {
    const Sheet missing = read_sheet(ferrum2("@layer ferrum2_Lead", "## ferrum2_Lead\nsaw 0 0 1\n"), 4, 2);
    for (int step = 0; step < SHEET_STEPS; ++step)
        EXPECT_TRUE(missing.at(step).empty());
    const Sheet broken = read_sheet({{"ferrum2.track", "# Songs\n## ferrum2\ntempo 140\n"}}, 4, 1);
    EXPECT_EQ(broken.count(CueKind::Lead), 0u);
}

TEST(ScoreReader, CacheAnswersOutOfRangeWithTheEmptySheet) {
    EXPECT_EQ(sheet(0, 3).count(CueKind::Lead), 0u);
    EXPECT_EQ(sheet(9, 0).count(CueKind::Lead), 0u);
    EXPECT_EQ(fight_sheets(6).size(), 6u);
    EXPECT_EQ(fight_sheets(0).size(), 3u);
    // Compares addresses, not contents: both calls must hand out the same cached sheet.
    EXPECT_EQ(&sheet(6, 5), &fight_sheets(6)[5]);
}

}  // namespace
}  // namespace velorinth
