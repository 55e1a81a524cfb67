// The game records its fights: a replay per fight in the data folder, written
// when the fight is decided or left, that re-runs to the same battle; the
// save is none of its business. And the pilot: the bot at the controls of the
// whole game flies the fight bot::play flies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "fight/bot_pilot.hpp"
#include "game/game.hpp"
#include "replay/digest.hpp"
#include "replay/playback.hpp"
#include "replay/store.hpp"
#include "tests/battle/fixtures.hpp"

namespace velorinth {
namespace {

namespace fs = std::filesystem;

// One update is a sixtieth of a second, so 120 updates in a test are two seconds of game time.
constexpr float DT = 1.0f / 60.0f;

// Builds the sheets of every warden once, on the first call, and keeps them in a function static,
// so the returned spans stay valid for the rest of the run. The index is not checked: warden must
// lie in 0 to WARDEN_COUNT - 1. A replay has to be verified with the sheets its fight was played
// with, so the tests give this same function to the game, to bot::play and to replay::verify.
std::span<const Sheet> sheets(int warden) {
    static const std::vector<std::vector<Sheet>> ALL = [] {
        std::vector<std::vector<Sheet>> all;
        for (int w = 0; w < WARDEN_COUNT; ++w)
            all.push_back(testing::make_sheets(warden_info(w).phases));
        return all;
    }();
    return ALL[static_cast<std::size_t>(warden)];
}

// Scripted input that depends on nothing but the frame number, so a fight gets the same keys on
// every run. Throttle is down for the first 40 frames of each 120, and pulse is pressed on frames
// 0, 300, 600 and so on.
FrameInput held(std::uint32_t frame) {
    FrameInput input;
    const float t = static_cast<float>(frame);
    input.movement = {std::sin(t * 0.05f), std::cos(t * 0.037f) * 0.5f};
    input.throttle = frame % 120 < 40;
    input.pulse = frame % 300 == 0;
    return input;
}

// Gives each test a data directory of its own by pointing XDG_DATA_HOME at it. The variable has to
// be set before make() runs, because make() asks default_folder() for the place to record to.
class Recording : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's directories.
        dir_ = fs::temp_directory_path() / ("velorinth-recording-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A game that records, as the window's does, with a sturdy soul.
    static Game make() {
        Save save;
        save.ranks = {1, 1, 1, 1, 1, 1, NO_RANK};  // five of every gift but the Composer's: many shards
        Game game = Game::create(save, Audio::silent(), false);
        game.sheets = sheets;
        game.recording.folder = FightRecording::default_folder();
        return game;
    }
    // Spelled out from dir_ rather than asked of default_folder(), so the tests check where the
    // game really writes. SetUp does not create it.
    fs::path folder() const { return dir_ / "velorinth" / "replays"; }
    std::vector<fs::path> replays() const {
        std::vector<fs::path> found;
        // A directory_iterator on a missing path throws, and a missing folder is a normal case
        // here: it counts as no replays.
        if (!fs::exists(folder())) return found;
        for (const auto& entry : fs::directory_iterator(folder()))
            found.push_back(entry.path());
        // Directory iteration has no specified order.
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path dir_;
};

TEST_F(Recording, TheReplaysFolderLivesBesideTheSave) {
    EXPECT_EQ(FightRecording::default_folder(), Save::path()->parent_path() / "replays");
    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    ::unsetenv("HOME");
    // With neither variable set there is no place to derive a folder from. XDG_DATA_HOME needs no
    // restoring, as SetUp sets it again before the next test.
    EXPECT_FALSE(FightRecording::default_folder().has_value());
    if (home != nullptr) ::setenv("HOME", home, 1);
}

TEST_F(Recording, ADecidedFightLeavesAReplayThatReRunsToTheSameBattle) {
    Game game = make();
    game.start_fight(2);
    std::uint32_t frame = 0;
    // The frame cap ends a fight that is never decided, after about 333 seconds of game time; the
    // ASSERT_NE below then fails instead of the test hanging.
    while (std::holds_alternative<scene::Fight>(game.scene) &&
           std::get<scene::Fight>(game.scene).battle.outcome == Outcome::Fighting && frame < 20'000) {
        game.update(held(frame++), DT);
    }
    // A copy, because the scene that owns the battle is replaced once the updates below reach the
    // result or defeat screen.
    const Battle battle = std::get<scene::Fight>(game.scene).battle;
    ASSERT_NE(battle.outcome, Outcome::Fighting);
    const bool won = battle.outcome == Outcome::Won;
    // Written at the outcome, before the result or defeat screen.
    const std::vector<fs::path> kept = replays();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with("drift-"));
    EXPECT_TRUE(kept[0].filename().string().ends_with(won ? "-won.vrp" : "-lost.vrp"));
    const auto replay = replay::read_file(kept[0].string());
    ASSERT_TRUE(replay.has_value()) << replay.error().message;
    // The loop raised frame once per update, the deciding one included, so it equals the number of
    // recorded steps.
    EXPECT_EQ(replay->steps, frame);
    EXPECT_EQ(replay->hits, battle.hits);
    EXPECT_EQ(replay->grazes, battle.grazes);
    EXPECT_EQ(replay->gifts, battle.gifts);
    EXPECT_FALSE(replay->game_version.empty());
    EXPECT_EQ(replay::verify(*replay, sheets(2)).kind, replay::Verdict::Kind::Ok);

    // The hold and the result add nothing.
    for (int i = 0; i < 200; ++i)
        game.update(FrameInput{}, DT);
    EXPECT_TRUE(won ? std::holds_alternative<scene::Result>(game.scene)
                    : std::holds_alternative<scene::Defeat>(game.scene));
    EXPECT_EQ(replays().size(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "velorinth" / "save"));  // this game does not persist: replays write no save
}

TEST_F(Recording, LeavingAFightKeepsWhatWasPlayed) {
    struct Case {
        int downs;  // in the pause menu, from RESUME
        const char* what;
    };
    const Case cases[] = {{1, "restart"}, {4, "back to selection"}, {5, "quit to title"}};
    for (const Case& c : cases) {
        // The cases share one test and so one directory; replays from the case before would break
        // the count of one.
        fs::remove_all(folder());
        Game game = make();
        game.start_fight(4);
        for (std::uint32_t frame = 0; frame < 400; ++frame)
            game.update(held(frame), DT);
        FrameInput pause;
        pause.pause = true;
        game.update(pause, DT);
        for (int i = 0; i < c.downs; ++i) {
            FrameInput down;
            down.step = {0, 1};
            game.update(down, DT);
        }
        // Copied before the confirm, which leaves this fight and its scene behind. The digest
        // below needs the state at the moment of leaving.
        const Battle battle = std::get<scene::Fight>(game.scene).battle;
        FrameInput confirm;
        confirm.confirm = true;
        game.update(confirm, DT);
        const std::vector<fs::path> kept = replays();
        ASSERT_EQ(kept.size(), 1u) << c.what;
        EXPECT_TRUE(kept[0].filename().string().ends_with("-left.vrp")) << c.what;
        const auto replay = replay::read_file(kept[0].string());
        ASSERT_TRUE(replay.has_value());
        // The pause, the menu moves and the confirm are updates but not battle steps. Quitting to
        // the title takes 400 + 1 + 5 + 1 = 407 updates and still records 400 steps.
        EXPECT_EQ(replay->steps, 400u) << c.what;
        EXPECT_EQ(replay->final_state, replay::state_digest(battle));
        EXPECT_EQ(replay::verify(*replay, sheets(4)).kind, replay::Verdict::Kind::Ok) << c.what;
    }
    // Left before its first update: nothing to keep.
    fs::remove_all(folder());
    Game game = make();
    game.start_fight(0);
    // Starting another fight leaves the current one, which has zero steps at this point.
    game.start_fight(1);
    EXPECT_TRUE(replays().empty());
}

TEST_F(Recording, AReplayThatCannotBeWrittenIsOneLineAndTheGameGoesOn) {
    fs::create_directories(folder().parent_path());
    // A regular file now holds the folder's path, so the folder can't be created and the write
    // fails. The temporary stream closes at the end of the statement.
    std::ofstream(folder()) << "a file where the folder should be";
    Game game = make();
    game.start_fight(0);
    ::testing::internal::CaptureStderr();
    auto& battle = std::get<scene::Fight>(game.scene).battle;
    battle.hp = 1;
    // The bullet sits exactly on the soul, so with one hit point left the next update decides the
    // fight.
    battle.bullets.push_back(Bullet{.x = battle.soul.x, .y = battle.soul.y, .radius = 8.0f});
    game.update(FrameInput{}, DT);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(printed.starts_with("Cannot write the replay: ")) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    EXPECT_EQ(std::get<scene::Fight>(game.scene).battle.outcome, Outcome::Lost);
    for (int i = 0; i < 200; ++i)
        game.update(FrameInput{}, DT);
    EXPECT_TRUE(std::holds_alternative<scene::Defeat>(game.scene));
}

// Loses a fight at once: one hit point and a bullet on the soul each update
// until one hits (some wardens' rules shield the soul for a moment).
void lose_at_once(Game& game, int warden) {
    game.start_fight(warden);
    auto& battle = std::get<scene::Fight>(game.scene).battle;
    battle.hp = 1;
    // The bullet is added again each time at the soul's present position. The limit of 120 updates
    // gives a shield two seconds to run out.
    for (int update = 0; update < 120 && battle.outcome == Outcome::Fighting; ++update) {
        battle.bullets.push_back(Bullet{.x = battle.soul.x, .y = battle.soul.y, .radius = 8.0f});
        game.update(FrameInput{}, DT);
    }
    // A fatal assertion needs a function returning void, and it leaves only this helper: the
    // calling test carries on after a failure here.
    ASSERT_EQ(std::get<scene::Fight>(game.scene).battle.outcome, Outcome::Lost);
}

TEST_F(Recording, ReplaysThatCouldNotBeWrittenAreWrittenWithTheNextThatCan) {
    fs::create_directories(folder().parent_path());
    std::ofstream(folder()) << "a file where the folder should be";
    Game game = make();
    ::testing::internal::CaptureStderr();
    lose_at_once(game, 0);
    lose_at_once(game, 1);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // One line per lost fight, even though two replays are waiting by the second.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
    EXPECT_EQ(game.recording.unwritten.size(), 2u);

    // The folder can be made again: the two held back come first, then this one.
    fs::remove(folder());
    ::testing::internal::CaptureStderr();
    lose_at_once(game, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(game.recording.unwritten.empty());
    std::vector<std::string> wardens;
    for (const fs::path& kept : replays()) {
        const auto replay = replay::read_file(kept.string());
        ASSERT_TRUE(replay.has_value()) << kept;
        wardens.push_back(std::string(warden_info(replay->warden).key));
    }
    // Sorted because the folder's listing says nothing about the order of writing; the check is
    // which wardens were kept, not when.
    std::sort(wardens.begin(), wardens.end());
    EXPECT_EQ(wardens, (std::vector<std::string>{"drift", "lumen", "tess"}));
}

TEST_F(Recording, AtMostSoManyUnwrittenReplaysAreHeld) {
    fs::create_directories(folder().parent_path());
    std::ofstream(folder()) << "a file where the folder should be";
    Game game = make();
    ::testing::internal::CaptureStderr();
    // Three fights more than can be held, cycling through wardens 0 to 5, so that fight 7 is
    // against warden 1. The count must stop at the limit.
    for (std::size_t fight = 0; fight < MAX_UNWRITTEN_REPLAYS + 3; ++fight)
        lose_at_once(game, static_cast<int>(fight % 6));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(game.recording.unwritten.size(), MAX_UNWRITTEN_REPLAYS);
}

TEST_F(Recording, WithoutAFolderNothingIsRecorded) {
    Game game = make();
    game.recording.folder.reset();
    game.start_fight(3);
    for (std::uint32_t frame = 0; frame < 100; ++frame)
        game.update(held(frame), DT);
    // Leaves the first fight after 100 updates, which would write a replay if there were a folder.
    game.start_fight(3);
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(Recording, TheBotAsPilotFliesTheGamesFightAsPlayDoes) {
    bot::Style style = bot::default_style();
    style.lookahead = 3;  // shallow, so a whole fight stays quick; the moves are what counts
    const bot::Run played = bot::play(0, Difficulty::Normal, {}, style, sheets);

    // A default save instead of make()'s ranks, so that the fight starts out as the one bot::play
    // was given.
    Game game = Game::create(Save{}, Audio::silent(), false);
    game.sheets = sheets;
    // The lambda owns the pilot, and mutable lets the pilot's state change from one update to the
    // next. The player's input arrives as the second argument and is ignored.
    game.pilot = [pilot = bot::Pilot::with(style)](const Battle& battle, const FrameInput&) mutable {
        return pilot.next(battle);
    };
    game.start_fight(0);
    std::vector<std::uint32_t> hit_beats;
    // The player's keys count for nothing while the bot flies.
    for (std::uint32_t frame = 0; std::get<scene::Fight>(game.scene).battle.outcome == Outcome::Fighting; ++frame) {
        // Read before the update, so that a rise in the count shows a hit in this very step. A hit
        // at beat 12.7 is noted as 12, and two hits in one update would give one entry.
        const std::uint32_t hits = std::get<scene::Fight>(game.scene).battle.hits;
        game.update(held(frame), DT);
        const Battle& battle = std::get<scene::Fight>(game.scene).battle;
        if (battle.hits > hits) hit_beats.push_back(static_cast<std::uint32_t>(std::floor(battle.beats())));
        ASSERT_LT(frame, bot::FRAME_LIMIT);
    }
    const Battle& battle = std::get<scene::Fight>(game.scene).battle;
    EXPECT_EQ(battle.outcome, played.outcome);
    EXPECT_EQ(battle.hits, played.hits);
    EXPECT_EQ(battle.grazes, played.grazes);
    EXPECT_EQ(hit_beats, played.hit_beats);
    // Compared exactly, with no tolerance: both fights must add up the same time steps in the same
    // order to agree to the last bit.
    EXPECT_EQ(battle.elapsed / battle.seconds_per_beat(), played.beats);
}

}  // namespace
}  // namespace velorinth
