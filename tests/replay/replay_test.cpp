// The replay file: what a recording keeps, that it reads back whole, that
// re-running it reproduces the fight, that any difference is found at a named
// step, and that damaged or foreign bytes are one-line errors.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "fights.hpp"
#include "replay/digest.hpp"
#include "replay/playback.hpp"
#include "replay/replay.hpp"

namespace velorinth::replay {
namespace {

using testing::keyboard;
using testing::record;
using testing::Recorded;
using testing::test_sheets;

// With these gifts the unaimed keyboard() input carries warden 2 to a win at normal, which the
// tests built on won_fight() rely on. Changing the mix can turn that fight into a loss.
Gifts sturdy() {
    Gifts gifts{Gift::Pulse, Gift::Reach};
    for (int i = 0; i < 40; ++i)
        gifts.add(Gift::Shard);
    return gifts;
}

// The fight is simulated on the first call and shared by the tests after that. It is handed out as
// const; a test that wants to alter the replay takes a copy first.
const Recorded& won_fight() {
    static const Recorded fight = record(2, Difficulty::Normal, sturdy(), keyboard);
    return fight;
}

// Re-encodes with the checksum made right again, as a deliberate edit would.
std::vector<std::uint8_t> resealed(std::vector<std::uint8_t> bytes) {
    // The checksum is the last four bytes and covers everything before them, so it is computed
    // without them and then written back with the lowest byte first.
    const std::uint32_t crc = crc32(std::span(bytes).first(bytes.size() - 4));
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    return bytes;
}

// A successful decode is reported as "read", which lets one table hold both accepted and refused
// inputs.
std::string error_of(std::span<const std::uint8_t> bytes) {
    const auto read = decode(bytes);
    return read ? "read" : read.error().message;
}

TEST(Recording, KeepsTheFightAndItsInputsAsChanges) {
    const Recorded& fight = won_fight();
    const Replay& r = fight.replay;
    ASSERT_EQ(fight.battle.outcome, Outcome::Won);
    EXPECT_EQ(r.ending, Ending::Won);
    EXPECT_EQ(r.warden, 2);
    EXPECT_EQ(r.difficulty, Difficulty::Normal);
    EXPECT_EQ(r.gifts, sturdy());
    EXPECT_EQ(r.step_length, testing::DT);
    EXPECT_EQ(r.game_version, "test");
    EXPECT_EQ(r.charts, chart_digest(test_sheets(2)));
    EXPECT_EQ(r.hits, fight.battle.hits);
    EXPECT_EQ(r.grazes, fight.battle.grazes);
    EXPECT_EQ(r.final_state, state_digest(fight.battle));
    // The division rounds down: steps after the last full interval have no checkpoint, and
    // final_state covers them instead.
    EXPECT_EQ(r.checkpoints.size(), r.steps / CHECKPOINT_INTERVAL);
    // The held keys change every 17 frames at most, throttle and pulse less often.
    EXPECT_LT(r.changes.size(), r.steps / 17 + r.steps / 95 + 2 * (r.steps / 240) + 3);
    // Strictly rising steps mean that keys changed in the same step share one record. The decoder
    // refuses two records for one step.
    for (std::size_t i = 1; i < r.changes.size(); ++i)
        EXPECT_LT(r.changes[i - 1].step, r.changes[i].step);
    EXPECT_NEAR(seconds(r), r.steps * static_cast<double>(testing::DT), 1e-3);
}

TEST(Recording, ReadsBackAsTheSameReplay) {
    const Replay& r = won_fight().replay;
    const auto read = decode(encode(r));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    // Compares whole replays, so a field that encode() leaves out or decode() alters shows up
    // here.
    EXPECT_EQ(*read, r);
}

TEST(Recording, AKeyboardFightOfNinetySixBeatsFitsInSixteenKilobytes) {
    const std::vector<std::uint8_t> bytes = encode(won_fight().replay);
    // Makes sure the size limit is tested on a long fight; a battle that ended early would meet it
    // trivially.
    EXPECT_GT(won_fight().battle.beats(), 96.0f);
    EXPECT_LE(bytes.size(), 16u * 1024u);
    RecordProperty("bytes", static_cast<int>(bytes.size()));
}

TEST(Recording, NothingIsRecordedAfterTheOutcomeNorBeyondWhatAReplayHolds) {
    Battle battle = Battle::create(0, Difficulty::Normal, {}, test_sheets(0));
    Recorder recorder = Recorder::begin(battle, "test");
    // One hit point and a bullet placed right on the soul end the fight in a single update. As in
    // record(), the battle is updated before the recorder's step, because the recorder takes the
    // state that the input led to.
    battle.hp = 1;
    battle.bullets.push_back(Bullet{.x = battle.soul.x, .y = battle.soul.y, .radius = 8.0f});
    battle.update({}, testing::DT);
    recorder.step({}, testing::DT, battle);
    ASSERT_TRUE(recorder.decided());
    // This step comes after the outcome and must be ignored, so the count below stays at 1.
    recorder.step({{1, 0}, false, false}, testing::DT, battle);
    EXPECT_EQ(recorder.steps(), 1u);
    EXPECT_EQ(recorder.finish(battle, 0).ending, Ending::Lost);

    Battle other = Battle::create(0, Difficulty::Normal, {}, test_sheets(0));
    Recorder odd = Recorder::begin(other, "test");
    // A direction of 2 lies outside the -1..1 that the decoder accepts, so a file holding it could
    // not be read back; the recorder notes this while recording.
    const BattleInput beyond{{2.0f, 0.0f}, false, false};
    other.update(beyond, testing::DT);
    odd.step(beyond, testing::DT, other);
    EXPECT_FALSE(odd.recordable());
}

TEST(Verification, AFaithfulRecordingVerifies) {
    const Replay& r = won_fight().replay;
    const Verdict verdict = verify(r, test_sheets(2));
    EXPECT_EQ(verdict.kind, Verdict::Kind::Ok);
    EXPECT_EQ(verdict_text(r, verdict),
              fmt::format("ok ({} steps, won, {} hits, {} grazes)", r.steps, r.hits, r.grazes));

    // A fight left early verifies as well, still running.
    const Recorded left = record(4, Difficulty::Fierce, sturdy(), keyboard, 1000);
    // The limit of 1000 updates stops this fight while its outcome is still Fighting, which is
    // recorded as Left.
    EXPECT_EQ(left.replay.ending, Ending::Left);
    EXPECT_EQ(verify(left.replay, test_sheets(4)).kind, Verdict::Kind::Ok);
}

TEST(Verification, ADifferenceIsFoundAtTheFirstCheckpointAfterIt) {
    Replay r = won_fight().replay;
    // From step 1000 on the soul holds still: it moves no more than that.
    const auto from = std::find_if(r.changes.begin(), r.changes.end(), [](const Change& c) { return c.step >= 1000; });
    // The directions are zeroed but throttle and pulse keep their recorded values, so the re-run
    // departs from the recording through movement alone.
    for (auto c = from; c != r.changes.end(); ++c)
        c->input.direction = {};
    const Verdict verdict = verify(r, test_sheets(2));
    ASSERT_EQ(verdict.kind, Verdict::Kind::Desync);
    // Checkpoints are 300 steps apart. The one at 900 still matches, so the change made from step
    // 1000 on is noticed at 1200, the fourth checkpoint and thus index 3.
    EXPECT_EQ(verdict.step, 1200u);
    // The clock is in seconds and 60 / tempo is the length of one beat, so the quotient is the
    // beat.
    EXPECT_FLOAT_EQ(verdict.beat, r.checkpoints[3].clock / (60.0f / warden_info(2).tempo));
    EXPECT_NE(std::find(verdict.parts.begin(), verdict.parts.end(), "soul"), verdict.parts.end());
    EXPECT_TRUE(verdict_text(r, verdict).starts_with("desync at step 1200 (beat ")) << verdict_text(r, verdict);
}

TEST(Verification, NamesWhatDiffersAtTheEnd) {
    // The step and beat at the front of the text vary, so the cases give only its end. The leading
    // colon matters: with it, the named part must be the sole one listed.
    struct Case {
        void (*edit)(Replay&);
        std::string text_end;
    };
    const Case cases[] = {
        {[](Replay& r) { r.hits += 1; }, ": hits differ"},
        {[](Replay& r) { r.grazes -= 1; }, ": grazes differ"},
        {[](Replay& r) { r.ending = Ending::Lost; }, ": outcome differs"},
        {[](Replay& r) { r.final_state ^= 1; }, ": final state differs"},
        {[](Replay& r) { r.checkpoints[2].hp += 1; }, ": hit points differ"},
        {[](Replay& r) { r.checkpoints[0].resonance += 0.5f; }, ": resonance differs"},
        {[](Replay& r) { r.checkpoints[1].bullets ^= 4; }, ": bullets differ"},
        // A fight recorded past its end.
        {[](Replay& r) { r.steps += 1; }, ": outcome differs"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so the edits do not add up and the shared recording stays
        // intact.
        Replay r = won_fight().replay;
        c.edit(r);
        const Verdict verdict = verify(r, test_sheets(2));
        EXPECT_EQ(verdict.kind, Verdict::Kind::Desync);
        EXPECT_TRUE(verdict_text(r, verdict).ends_with(c.text_end)) << verdict_text(r, verdict);
    }
}

TEST(Verification, ARecordingOfOtherChartsIsRecognisedBeforeItRuns) {
    std::vector<Sheet> changed(test_sheets(2).begin(), test_sheets(2).end());
    // One extra cue in the second sheet changes the chart digest while the recorded inputs stay as
    // they were. The verdict must blame the charts rather than report a desync at some step.
    changed[1].add(40, Cue{3.0f, 0.25f, CueKind::Lead});
    const Verdict verdict = verify(won_fight().replay, changed);
    EXPECT_EQ(verdict.kind, Verdict::Kind::DifferentCharts);
    EXPECT_EQ(verdict_text(won_fight().replay, verdict), "recorded with different charts");
}

TEST(Reading, ForeignNewerAndDamagedFilesAreOneLineErrors) {
    const std::vector<std::uint8_t> good = encode(won_fight().replay);
    // Numbers are stored lowest byte first. Byte 37 is the top of the step length: 0x7f there
    // turns 1/60 (0x3c888889) into 0x7f888889, which is not a number. Byte 40 set to 0x10 adds
    // 0x100000, or 1048576, steps without the checkpoints to match, and byte 41 set to 1 adds
    // 16777216, beyond the limit itself. The ending is addressed from the back because the inputs
    // and checkpoints before it vary in length.
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    // Changes one byte and leaves the old checksum in place. The cases without resealed()
    // therefore also pin the order of checks: format version and the length of the version text
    // are judged before the checksum. The other field checks need resealed(), or the mismatch
    // would be reported first.
    auto with = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // Offsets: magic 0, version 4, version text length 6, "test" 7, charts 11,
    // time 19, warden 27, difficulty 28, gifts 29, step length 34, steps 38,
    // input length 42, inputs 46.
    const Case cases[] = {
        {{}, "not a replay file"},
        {{'V', 'L', 'R'}, "not a replay file"},
        {{'P', 'K', 3, 4, 0, 0}, "not a replay file"},
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 5), "truncated"},
        {std::vector<std::uint8_t>(good.begin(), good.end() - 1), "truncated"},
        {with(4, 2), "written in a newer replay format (2; this build reads up to 1)"},
        {with(4, 0), "corrupted (format version 0)"},
        {with(6, 33), "corrupted (game version too long)"},
        {with(100, static_cast<std::uint8_t>(good[100] ^ 0x10)), "corrupted (checksum mismatch)"},
        {resealed(with(27, 7)), "corrupted (no such warden)"},
        {resealed(with(28, 3)), "corrupted (no such difficulty)"},
        {resealed(with(good.size() - 21, 3)), "corrupted (no such ending)"},
        {resealed(with(37, 0x7f)), "corrupted (a bad step length)"},
        {resealed(with(40, 0x10)), "corrupted (wrong number of checkpoints)"},
        {resealed(with(41, 0x01)), "corrupted (too many steps)"},
        {resealed(with(7, 0x07)), "corrupted (game version not printable)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.bytes), c.message) << c.message;

    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    // The added byte also shifts what would be read as the checksum, yet the message must name the
    // surplus, so the length is judged first.
    EXPECT_EQ(error_of(longer), "corrupted (bytes after the end)");
}

TEST(Reading, BadInputRecordsAreCaught) {
    // A replay of three changes, its input section rewritten by hand.
    Replay r;
    r.game_version = "1";
    r.step_length = testing::DT;
    // Ten steps are fewer than one checkpoint interval, so the replay is valid without
    // checkpoints, and the last step an input record may name is 9.
    r.steps = 10;
    const auto with_inputs = [&](std::vector<std::uint8_t> inputs) {
        std::vector<std::uint8_t> bytes = encode(r);
        // Where the input length field starts: magic, format version, version text length, the one
        // character "1", chart digest, time, warden and difficulty, gifts, step length, steps. It
        // is three bytes earlier than in the test above because "test" is three characters longer.
        // A new header field has to be added to this sum.
        const std::size_t at = 4 + 2 + 1 + 1 + 8 + 8 + 2 + GIFT_COUNT + 4 + 4;
        // The two low bytes are enough, as r has no changes and its input section is tiny.
        const std::uint32_t old_length = bytes[at] | bytes[at + 1] << 8;
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + old_length));
        const auto length = static_cast<std::uint32_t>(inputs.size());
        // The length goes into the first of four bytes, so a hand-written section must stay below
        // 256 bytes.
        inputs.insert(inputs.begin(), {static_cast<std::uint8_t>(length), 0, 0, 0});
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inputs.begin(), inputs.end());
        return resealed(bytes);
    };
    // The four bytes of a float, lowest first, as the file stores them.
    const auto f32 = [](float v) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                         static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    };
    const auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // A record is a step count, a byte of flags, then a float for each flagged value: 0x01
    // direction x, 0x02 direction y, 0x04 throttle flips, 0x08 pulse flips, 0x10 step length. In
    // the step count a high bit means another byte follows, so 0x85 alone runs out of data, and
    // 0x80 0x00 is refused as a longer way to write 0. Records build on a neutral input and the
    // header's step length, which is why x = 0 or DT in the first record changes nothing.
    struct Case {
        std::vector<std::uint8_t> inputs;
        std::string message;
    };
    const Case cases[] = {
        {join({{0, 0x04}, {3, 0x04}}), "read"},                         // throttle on at 0, off at 3
        {join({{0, 0x01}, f32(0.5f), {2, 0x10}, f32(0.02f)}), "read"},  // x, then a step length
        {{0, 0x00}, "corrupted (bad input record)"},
        {{0, 0x20}, "corrupted (bad input record)"},
        {{10, 0x04}, "corrupted (an input record after the last step)"},
        {join({{0, 0x04}, {0, 0x04}}), "corrupted (two input records for one step)"},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, "corrupted (bad step count in the inputs)"},
        {{0x80, 0x00, 0x04}, "corrupted (bad step count in the inputs)"},
        {{0, 0x01, 0, 0}, "corrupted (an input record runs past its section)"},
        {{0x85}, "corrupted (an input record runs past its section)"},
        {join({{0, 0x02}, f32(1.5f)}), "corrupted (a direction outside -1..1)"},
        {join({{0, 0x01}, f32(std::bit_cast<float>(0x7fc00000u))}), "corrupted (a direction outside -1..1)"},
        {join({{0, 0x10}, f32(0.0f)}), "corrupted (a bad step length)"},
        {join({{0, 0x01}, f32(0.0f)}), "corrupted (an input record that changes nothing)"},
        {join({{0, 0x10}, f32(testing::DT)}), "corrupted (an input record that changes nothing)"},
        {join({{0, 0x10}, f32(2.0f)}), "corrupted (a bad step length)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(with_inputs(c.inputs)), c.message) << c.message;

    // 0x1c is 0x04 + 0x08 + 0x10: throttle, pulse and step length change while x is not mentioned,
    // so the second change must carry over 0.5 from the first.
    const auto read = decode(with_inputs(join({{0, 0x01}, f32(0.5f), {2, 0x1c}, f32(0.02f)})));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->changes.size(), 2u);
    EXPECT_EQ(read->changes[1].step, 2u);
    EXPECT_EQ(read->changes[1].input.direction.x, 0.5f);
    EXPECT_TRUE(read->changes[1].input.throttle);
    EXPECT_TRUE(read->changes[1].input.pulse);
    EXPECT_EQ(read->changes[1].dt, 0.02f);
}

TEST(Reading, EveryShortenedOrFlippedFileIsAnErrorNeverACrash) {
    // Kept to 700 updates because the loops below decode the file once for each byte and again for
    // each bit.
    const std::vector<std::uint8_t> good = encode(record(0, Difficulty::Gentle, {}, keyboard, 700).replay);
    for (std::size_t length = 0; length < good.size(); ++length)
        EXPECT_FALSE(decode(std::span(good).first(length)).has_value()) << length;
    for (std::size_t at = 0; at < good.size(); ++at) {
        // The cast back to eight bits drops the bit shifted out of 0x80, leaving 0 and ending the
        // loop after eight passes.
        for (std::uint8_t bit = 1; bit != 0; bit = static_cast<std::uint8_t>(bit << 1)) {
            std::vector<std::uint8_t> bytes = good;
            bytes[at] ^= bit;
            // A CRC-32 detects any single flipped bit, so even damage that leaves plausible field
            // values is refused, as is a flip in the stored checksum.
            EXPECT_FALSE(decode(bytes).has_value()) << at;
        }
    }
}

// 0xCBF43926 is the published check value of CRC-32 for these nine digits. The other tests compute
// their checksums with the same crc32(), so a different polynomial or bit order would go unnoticed
// without this one.
TEST(Reading, TheChecksumIsTheCommonCrc32) {
    const std::string text = "123456789";
    EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), 0xCBF43926u);
}

}  // namespace
}  // namespace velorinth::replay
