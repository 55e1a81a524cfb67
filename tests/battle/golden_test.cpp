// Whole fights replayed from scripted inputs, one per warden, checked against
// checksums recorded at the end of every phase. Any change to the simulation
// shows up here; update the numbers only when the change is meant.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "fight/battle.hpp"
#include "fixtures.hpp"

namespace velorinth {
namespace {

using testing::checksum;
using testing::make_sheets;

// A restless scripted player: sweeping stick, throttle in bursts, a pulse now and then.
BattleInput scripted(int frame) {
    const float t = static_cast<float>(frame);
    BattleInput input;
    input.direction = {std::sin(t * 0.043f) * 1.1f, std::cos(t * 0.029f) * std::sin(t * 0.011f) * 1.2f};
    // The gains of 1.1 and 1.2 can push an axis past the unit range, so the clamp holds the stick
    // at full deflection around a peak.
    input.direction.x = std::clamp(input.direction.x, -1.0f, 1.0f);
    input.direction.y = std::clamp(input.direction.y, -1.0f, 1.0f);
    // Integer division gives blocks of 75 frames: off for 0 to 74, on for 75 to 224, then off
    // again from 225.
    input.throttle = (frame / 75) % 3 != 0;
    input.pulse = frame % 200 == 0;
    return input;
}

struct Replay {
    std::vector<std::uint64_t> phase_ends;
    Outcome outcome;
    std::uint32_t grazes, hits;
};

Replay replay(int warden) {
    const std::vector<Sheet> sheets = make_sheets(warden_info(warden).phases);
    Gifts gifts{Gift::Pulse, Gift::Shield, Gift::Reach, Gift::Tide};
    for (int i = 0; i < 40; ++i)
        gifts.add(Gift::Shard);
    Battle battle = Battle::create(warden, Difficulty::Normal, gifts, sheets);
    Replay result{};
    // Taken before the loop so that a phase ending on the very first update still has a state to
    // record.
    std::uint64_t last = checksum(battle);
    // The cap of 30000 frames is 500 seconds of fight; a battle that reaches it keeps the outcome
    // Fighting and fails the test's check for Won.
    for (int frame = 0; battle.outcome == Outcome::Fighting && frame < 30000; ++frame) {
        const int phase = battle.phase;
        battle.update(scripted(frame), 1.0f / 60.0f);
        // Records the checksum from before this update, the last state inside the old phase. The
        // final phase has no successor and is caught by the outcome instead: three phases give two
        // changes plus the ending, so three entries.
        if (battle.phase != phase || battle.outcome != Outcome::Fighting) result.phase_ends.push_back(last);
        last = checksum(battle);
    }
    result.outcome = battle.outcome;
    result.grazes = battle.grazes;
    result.hits = battle.hits;
    return result;
}

std::string fmt_hex(std::uint64_t value) {
    // The text takes 21 characters and a terminator: "0x", 16 padded digits and "ull".
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIx64 "ull", value);
    return text;
}

struct Golden {
    std::vector<std::uint64_t> phase_ends;
    std::uint32_t grazes, hits;
};

// clang-format off
const Golden GOLDEN[WARDEN_COUNT] = {
    {{0x5b65c5c2d3bcf369ull, 0x874167e2045d381aull, 0x208765f8617efe17ull}, 346, 14},
    {{0x9b175800ed26178full, 0x7908064d2c4de382ull, 0x265cd843f40851ccull}, 21, 18},
    {{0xbf6ed04059fb41a0ull, 0xd3fe4588302f4a48ull, 0x7cb9548f38801e0aull}, 67, 9},
    {{0x06ed950dc5a2b067ull, 0x20362fda51c53a8aull, 0x35183fe45abd04e3ull}, 7, 13},
    {{0xacf1d7366e176af4ull, 0x94f9f3d758941d10ull, 0xd6dd06e9b1079f2eull}, 82, 9},
    {{0xd0cb49cb22943c08ull, 0x2ff9f9d65a7b58b1ull, 0x38d50039b326814cull}, 28, 7},
    {{0x1e22135f83c74e46ull, 0xaa0dafc91faad61cull, 0x2a2131b6c21b8a70ull, 0xbfb63d9180bb15daull,
      0x902b90f322ab60dfull, 0x65c8eeaaf9c18508ull}, 184, 24},
};
// clang-format on

class GoldenFight : public ::testing::TestWithParam<int> {};

TEST_P(GoldenFight, ReplaysToTheRecordedChecksums) {
    const int warden = GetParam();
    const Replay result = replay(warden);
    // Built in the form of a GOLDEN row, so a failure message can be pasted into the table.
    std::string recorded = "{{";
    for (std::uint64_t value : result.phase_ends)
        recorded += fmt_hex(value) + ", ";
    EXPECT_EQ(result.outcome, Outcome::Won);
    // Stops here on a wrong count, before any checksum is compared.
    ASSERT_EQ(result.phase_ends.size(), static_cast<std::size_t>(warden_info(warden).phases));
    const Golden& golden = GOLDEN[warden];
    EXPECT_EQ(result.phase_ends, golden.phase_ends)
        << "recorded: " << recorded << "}, " << result.grazes << ", " << result.hits << "}";
    EXPECT_EQ(result.grazes, golden.grazes);
    EXPECT_EQ(result.hits, golden.hits);
}

// The range excludes its end, so each parameter is a valid index into GOLDEN.
INSTANTIATE_TEST_SUITE_P(EveryWarden, GoldenFight, ::testing::Range(0, WARDEN_COUNT));

}  // namespace
}  // namespace velorinth
