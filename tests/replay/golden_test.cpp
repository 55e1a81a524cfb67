// The golden runs: the bot's replay of every warden's fight at normal, kept in
// golden/ and re-run here on the built-in charts. A change to the simulation,
// the patterns or a song's chart shows as a desync at a named step; a change
// to the bot as a move it no longer makes. Re-record them on purpose, in the
// commit that changes a fight:
//
//     velorinth-replay bot WARDEN --out tests/replay/golden/WARDEN.vrp
//
// (the default style, normal, no gifts), one per warden.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <filesystem>

#include "fight/bot_pilot.hpp"
#include "fight/score_reader.hpp"
#include "replay/playback.hpp"
#include "replay/replay.hpp"

namespace velorinth::replay {
namespace {

const std::filesystem::path GOLDEN = std::filesystem::path(VELORINTH_GOLDEN_DIR);

Replay golden(int warden) {
    const auto read = read_file((GOLDEN / fmt::format("{}.vrp", warden_info(warden).key)).string());
    EXPECT_TRUE(read.has_value()) << warden_info(warden).key << ": " << (read ? "" : read.error().message);
    return read.value_or(Replay{});
}

bool same(const BattleInput& a, const BattleInput& b) {
    return std::bit_cast<std::uint64_t>(a.direction) == std::bit_cast<std::uint64_t>(b.direction) &&
           a.throttle == b.throttle && a.pulse == b.pulse;
}

class Golden : public ::testing::TestWithParam<int> {};

TEST_P(Golden, ReRunsToTheBitOnTheBuiltInCharts) {
    const int warden = GetParam();
    const Replay replay = golden(warden);
    EXPECT_EQ(replay.warden, warden);
    EXPECT_EQ(replay.difficulty, Difficulty::Normal);
    EXPECT_EQ(replay.gifts, Gifts{});
    EXPECT_EQ(replay.ending, Ending::Won);
    const Verdict verdict = verify(replay, fight_sheets(warden));
    EXPECT_EQ(verdict.kind, Verdict::Kind::Ok) << warden_info(warden).key << ": " << verdict_text(replay, verdict);
    RecordProperty("steps", static_cast<int>(replay.steps));
    RecordProperty("bytes", static_cast<int>(encode(replay).size()));
}

TEST_P(Golden, TheBotStillMakesEveryMove) {
    const int warden = GetParam();
    const Replay replay = golden(warden);
    Playback run = Playback::start(replay, fight_sheets(warden));
    bot::Pilot pilot = bot::Pilot::with(bot::default_style());
    while (!run.finished(replay)) {
        const BattleInput chosen = pilot.next(run.battle);
        const Cursor before = run.cursor;
        run.advance(replay);
        ASSERT_TRUE(same(chosen, run.cursor.input) && run.cursor.dt == 1.0f / 60.0f)
            << warden_info(warden).key << ": the bot moves differently at step " << before.step << " (beat "
            << run.battle.beats() << ")";
    }
    EXPECT_EQ(run.battle.outcome, Outcome::Won);
}

INSTANTIATE_TEST_SUITE_P(EveryWarden, Golden, ::testing::Range(0, WARDEN_COUNT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(warden_info(info.param).key);
                         });

}  // namespace
}  // namespace velorinth::replay
