// The game flow driven frame by frame: menus, story, fights, results and the
// save on disk, with a silent audio front.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "game/game.hpp"
#include "music/mix/mixer.hpp"

namespace velorinth {
namespace {

namespace fs = std::filesystem;

// A whole Game is driven by handmade inputs, and after each step the scene variant, the save file
// and the audio front are inspected. make builds a game with empty sheets and silent audio, run
// feeds it frames, and read_story and finish_fight hurry through the long scenes. Tests may also
// jump straight in, with start_fight or by assigning game.scene. Time advances only through
// update, so frame counts stand for seconds: 48 frames are 0.8 s. References taken from the
// variant hold only until the scene is replaced.
constexpr float DT = 1.0f / 60.0f;

// A music backend that keeps what it is handed, so tests see pause and resume.
struct Output final : music::MusicOutput {
    std::size_t mixes = 0;
    bool paused = false;
    // Only the number of mixes is kept; the mix itself is destroyed when the call returns. queued
    // reports that number, which never goes down.
    void append(std::unique_ptr<music::MasterMix>) override { ++mixes; }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    bool is_paused() const override { return paused; }
    void stop() override {}
    void set_speed(float) override {}
    void seek(double) override {}
    std::size_t queued() const override { return mixes; }
};

struct Backend final : music::MusicBackend {
    std::unique_ptr<music::MusicOutput> create_output() override { return std::make_unique<Output>(); }
    // A latency of zero, so no delay has to be allowed for in the tests.
    std::chrono::duration<double> output_latency() const override { return {}; }
};

// Builds the text of a one-layer song. The song's name is also the start of its layer's name, and
// the phase parameter is declared so that a fight can raise it and a test can read it back.
std::string song(const std::string& name) {
    return "# Songs\n## " + name + "\n@tempo 120\n@length 4\n@param phase 1\n@layer " + name +
           "_lead\n\n# Layers\n## " + name + "_lead\n@loop 4\ntriangle 0 0 1\n";
}

// Tiny songs under the game's file names and a bank with every cue's sound.
std::vector<music::TrackSource> sources() {
    std::vector<music::TrackSource> set;
    for (const char* name : {"title", "story", "victory", "gameover", "ending"}) {
        set.emplace_back(std::string(name) + ".track", song(name));
    }
    for (int warden = 0; warden < WARDEN_COUNT; ++warden) {
        const Warden& info = warden_info(warden);
        // One song for each phase of each warden, named by key and phase number. Warden 1 in phase
        // 1 gets tess1, the name the pause test looks for.
        for (int phase = 1; phase <= info.phases; ++phase) {
            const std::string name = std::string(info.key) + std::to_string(phase);
            set.emplace_back(name + ".track", song(name));
        }
    }
    // The sounds share one bank. All eight have the same body because tests tell the cues apart by
    // the gain they are played with, not by how they sound.
    std::string bank = "# Songs\n## sfx\n@tempo 120\n# Sounds\n";
    for (const char* sound : {"graze", "hit", "shift", "select", "confirm", "back", "shield", "type"}) {
        bank += std::string("## ") + sound + "\nsquare 0.4\n@decay 0.016\n";
    }
    set.emplace_back("sfx.track", bank);
    return set;
}

// Fights on empty sheets: no bullet is fired, so only what a test does to the
// battle decides the outcome.
std::span<const Sheet> no_sheets(int) {
    return {};
}

// The builders below set one field each and leave the rest at its default. A press lasts for each
// frame it is passed to, so step(0, 1) run for two frames moves two entries down.
FrameInput idle() {
    return {};
}
FrameInput confirm() {
    FrameInput input;
    input.confirm = true;
    return input;
}
FrameInput back() {
    FrameInput input;
    input.back = true;
    return input;
}
FrameInput skip() {
    FrameInput input;
    input.skip = true;
    return input;
}
FrameInput pause() {
    FrameInput input;
    input.pause = true;
    return input;
}
FrameInput step(int x, int y) {
    FrameInput input;
    input.step = {x, y};
    return input;
}
FrameInput moving(Vec2 direction) {
    FrameInput input;
    input.movement = direction;
    return input;
}
// The parameters are ordered by how often a case gives them, whereas Event itself takes its rule
// before the position; the braces put them back in that order.
Event event(EventKind kind, Vec2 position = {}, float radius = 0.0f, Rule rule = Rule::Free) {
    return Event{kind, rule, position, radius};
}

class GameFlow : public ::testing::Test {
  protected:
    // Points the data directory at a folder of the test's own before any Game exists, so the save
    // path resolves inside it and a player's real save is never read or written.
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("velorinth-game-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an earlier, interrupted run with the same name may have left, since several
        // tests check that no save file exists.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The save is taken by value: the effects volume is overwritten in this copy only, and the
    // caller's object stays as it was for later comparison. With persist false the game writes
    // nothing to disk.
    static Game make(Save save = {}, bool persist = true) {
        save.effects = 1.0f;  // so a cue's gain names the cue
        Game game = Game::create(save, Audio::with(nullptr, sources()), persist);
        // Replaced before the game is handed out, so that fights a test starts afterwards use the
        // empty sheets.
        game.sheets = no_sheets;
        return game;
    }
    // Dereferences an optional path, which relies on SetUp having set the data directory.
    static fs::path save_file() { return *Save::path(); }
    static Save on_disk() { return Save::load_from(save_file()); }

    // The same input is repeated in each of the frames; a single press therefore needs the default
    // count of one.
    static void run(Game& game, const FrameInput& input, int frames = 1) {
        for (int i = 0; i < frames; ++i)
            game.update(input, DT);
    }
    // Confirms every line of the current story, a press every other frame.
    static void read_story(Game& game) {
        // A confirm on a line still being typed only reveals it, and the next one moves on, so a
        // line may take two presses. The limit of 400 frames ends the loop if the story never
        // does.
        for (int i = 0; i < 400 && std::holds_alternative<scene::Story>(game.scene); ++i) {
            run(game, i % 2 ? confirm() : idle());
        }
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_FALSE(std::holds_alternative<scene::Story>(game.scene));
    }
    // Runs the current fight from just before its last beat until the scene changes.
    static void finish_fight(Game& game) {
        // The reference is used only until the loop starts, since the fight is destroyed when the
        // scene changes; the loop asks the variant itself.
        auto& fight = std::get<scene::Fight>(game.scene);
        fight.battle.elapsed =
            static_cast<float>(fight.battle.phase_count()) * PHASE_BEATS * fight.battle.seconds_per_beat() - 0.05f;
        // The clock stands 0.05 s, or 3 frames, before the end. With the 1.6 s that a won battle
        // is held this takes about 100 frames, so 300 leaves room.
        for (int i = 0; i < 300 && std::holds_alternative<scene::Fight>(game.scene); ++i)
            run(game, idle());
    }
    // Throws if the current scene is not a fight, which ends the test there instead of reading
    // another scene's data.
    static scene::Fight& fight(Game& game) { return std::get<scene::Fight>(game.scene); }

    fs::path dir_;
};

TEST_F(GameFlow, NewGameToAWonFightAndBackToTheMap) {
    Game game = make();
    // Without progress the menu has five entries and starts with NEW GAME. Once a room is ranked,
    // CONTINUE goes in front and makes it six, as the end of this test shows.
    ASSERT_EQ(game.title_items().size(), 5u);
    EXPECT_EQ(game.title_items().front(), TitleItem::NewGame);

    run(game, confirm());
    // This pointer leads into the variant, so it is not used after the next run replaces the
    // scene.
    auto* prologue = std::get_if<scene::Story>(&game.scene);
    ASSERT_NE(prologue, nullptr);
    EXPECT_EQ(prologue->kind, StoryKind::Chapters);
    EXPECT_EQ(prologue->lines.size(), 7u);
    EXPECT_EQ(game.audio.theme(), Theme{Theme::Kind::Story});
    ASSERT_TRUE(fs::exists(save_file()));  // NEW GAME writes the cleared ranks

    run(game, skip());
    ASSERT_EQ(std::get<scene::Chapters>(game.scene).cursor, 0u);
    EXPECT_EQ(game.audio.theme(), Theme{Theme::Kind::Title});

    run(game, confirm());
    const auto& meeting = std::get<scene::Story>(game.scene);
    EXPECT_EQ(meeting.kind, StoryKind::Meeting);
    EXPECT_EQ(meeting.lines, meeting_lines(0));
    read_story(game);

    ASSERT_TRUE(std::holds_alternative<scene::Fight>(game.scene));
    EXPECT_EQ(game.audio.theme(), Theme::fight(0));
    EXPECT_FLOAT_EQ(game.audio.player().params["phase"], 1.0f);

    // The whole fight, frame by frame, weaving left and right; the soul is
    // given hit points enough to outlast whatever it does not dodge.
    fight(game).battle.hp = 1000;
    bool raised_phase_early = false;
    int frames = 0;
    // The fight should take about 53 s, or 3182 frames; the limit of 4000 keeps a fight that never
    // ends from hanging the test. The direction changes every 90 frames, or 1.5 s.
    while (std::holds_alternative<scene::Fight>(game.scene) && frames < 4000) {
        run(game, moving({(frames / 90) % 2 ? 1.0f : -1.0f, 0.0f}));
        ++frames;
        // Fetched again after each frame, because the last one replaces the fight with the result.
        if (const auto* f = std::get_if<scene::Fight>(&game.scene)) {
            const float beats = f->battle.beats();
            const float phase = game.audio.player().params["phase"];
            // Phases are 32 beats long, and the song's phase has to rise within the 8 beats before
            // the battle's own change at beat 32. One frame with the new value is enough, hence
            // the or. The 0.1 beat at each end keeps the check off the borders.
            if (beats > 24.1f && beats < 31.9f) raised_phase_early |= phase == 2.0f;
            // From the change until 8 beats before the next one, at 64, the song has to stay in
            // phase 2 on each frame.
            if (beats > 32.1f && beats < 55.9f) {
                EXPECT_FLOAT_EQ(phase, 2.0f);
            }
        }
    }
    EXPECT_TRUE(raised_phase_early);
    // 96 beats at 112 per minute, then 1.6 s of the won battle.
    EXPECT_NEAR(frames * DT, 96.0f * 60.0f / 112.0f + WON_HOLD, 0.1f);

    const auto& result = std::get<scene::Result>(game.scene);
    EXPECT_EQ(result.warden, 0);
    EXPECT_GT(result.grazes, 0u);
    EXPECT_EQ(result.rank, rank_for(result.hits, result.grazes, 225));
    EXPECT_EQ(result.gift, Gift::Pulse);
    EXPECT_TRUE(result.new_best);
    EXPECT_FALSE(result.composer_opened);
    EXPECT_EQ(result.achievements, achievements_for(0, false, result.hits, result.rank));
    EXPECT_EQ(result.achievements.front(), "lumen");
    EXPECT_EQ(game.audio.theme(), Theme{Theme::Kind::Victory});
    // Read back from the file, so the win has been saved by the time the result is shown, not when
    // it is left.
    EXPECT_EQ(on_disk().ranks[0], result.rank);

    // The result waits 0.8 s before it listens.
    run(game, confirm());
    ASSERT_TRUE(std::holds_alternative<scene::Result>(game.scene));
    run(game, idle(), 48);
    run(game, back());
    const auto& beaten = std::get<scene::Story>(game.scene);
    EXPECT_EQ(beaten.kind, StoryKind::Beaten);
    EXPECT_EQ(beaten.lines, beaten_lines(0));
    read_story(game);

    // Room 0 has just been ranked, so the map opens on the next room without a rank.
    EXPECT_EQ(std::get<scene::Chapters>(game.scene).cursor, 1u);
    run(game, back());
    ASSERT_TRUE(std::holds_alternative<scene::Title>(game.scene));
    ASSERT_EQ(game.title_items().size(), 6u);
    EXPECT_EQ(game.title_items().front(), TitleItem::Continue);
}

TEST_F(GameFlow, RankFollowsHitsAndGrazes) {
    struct Case {
        std::uint32_t hits;
        std::uint32_t grazes;
        std::uint8_t rank;
    };
    // The goal here is 225 grazes. Without a hit it takes all of them for the top rank of 3: 224
    // gives 2. With one hit, half the goal in whole numbers, 112, is the border between 2 and 1.
    // Two hits give 1 and three give 0, even with 900 grazes.
    const Case cases[] = {{0, 224, 2}, {0, 225, 3}, {1, 112, 2}, {1, 111, 1}, {2, 900, 1}, {3, 900, 0}};
    for (const Case& c : cases) {
        Game game = make();
        game.start_fight(0);
        fight(game).battle.hits = c.hits;
        fight(game).battle.grazes = c.grazes;
        finish_fight(game);
        const auto* result = std::get_if<scene::Result>(&game.scene);
        ASSERT_NE(result, nullptr) << c.hits << " hits, " << c.grazes << " grazes";
        EXPECT_EQ(result->rank, c.rank) << c.hits << " hits, " << c.grazes << " grazes";
        const bool untouched = c.hits == 0;
        const bool s_rank = c.rank == 3;
        // The achievements are compared in order: the warden's own first, then untouched, then
        // s-rank.
        std::vector<std::string_view> ids{"lumen"};
        if (untouched) ids.push_back("untouched");
        if (s_rank) ids.push_back("s-rank");
        EXPECT_EQ(result->achievements, ids);
    }
}

TEST_F(GameFlow, ReplayKeepsTheBetterRank) {
    struct Case {
        std::uint8_t old_rank;
        std::uint32_t hits;  // with no grazes: 0 hits rank A, 2 hits rank B
        std::uint8_t stored;
        bool new_best;
    };
    // A worse result keeps the old 3, a better one replaces 1 by 2, and an equal one stores the
    // same 2 without counting as a new best.
    const Case cases[] = {{3, 2, 3, false}, {1, 0, 2, true}, {2, 0, 2, false}};
    for (const Case& c : cases) {
        Save save;
        save.ranks[2] = c.old_rank;
        Game game = make(save);
        game.start_fight(2);
        fight(game).battle.hits = c.hits;
        finish_fight(game);
        const auto& result = std::get<scene::Result>(game.scene);
        EXPECT_EQ(game.save.ranks[2], c.stored);
        // The folder is empty before the first case, so its 3 on disk shows that a win is written
        // even when the rank does not improve.
        EXPECT_EQ(on_disk().ranks[2], c.stored);
        // The warden was beaten before, so its gift is not announced again.
        EXPECT_EQ(result.gift, std::nullopt);
        EXPECT_EQ(result.new_best, c.new_best);
    }
}

TEST_F(GameFlow, WinningTheSixthRoomOpensTheLastAndLeadsToTheInterlude) {
    Save save;
    // Five rooms already have a rank; the win in room 5 completes the six that open the last one.
    for (std::size_t room = 0; room < 5; ++room)
        save.ranks[room] = 1;
    Game game = make(save);
    game.start_fight(5);
    finish_fight(game);
    const auto& result = std::get<scene::Result>(game.scene);
    EXPECT_TRUE(result.composer_opened);
    EXPECT_EQ(result.achievements, (std::vector<std::string_view>{"mara", "all-guards", "untouched"}));
    // 50 frames are 0.83 s, just past the 0.8 s during which the result ignores presses.
    run(game, idle(), 50);
    run(game, confirm());
    EXPECT_EQ(std::get<scene::Story>(game.scene).kind, StoryKind::Opening);
    run(game, skip());
    const auto& interlude = std::get<scene::Story>(game.scene);
    EXPECT_EQ(interlude.kind, StoryKind::Chapters);
    // The interlude has the same kind as the prologue, so the two are told apart by their number
    // of lines: 2 here, 7 there.
    EXPECT_EQ(interlude.lines.size(), 2u);
    run(game, skip());
    EXPECT_EQ(std::get<scene::Chapters>(game.scene).cursor, LAST_ROOM);
}

TEST_F(GameFlow, BeatingTheComposerEndsInTheEpilogueAndCredits) {
    Save save;
    save.ranks.fill(2);
    // The composer's own rank is removed again after the fill, so this counts as a first win. That
    // makes the empty gift below a property of the warden, not of a replay.
    save.ranks[COMPOSER] = NO_RANK;
    Game game = make(save);
    game.start_fight(COMPOSER);
    finish_fight(game);
    EXPECT_FALSE(std::get<scene::Result>(game.scene).gift.has_value());  // the last warden gives none
    run(game, idle(), 50);
    run(game, confirm());
    run(game, skip());
    const auto& epilogue = std::get<scene::Story>(game.scene);
    EXPECT_EQ(epilogue.kind, StoryKind::Epilogue);
    EXPECT_EQ(game.audio.theme(), Theme{Theme::Kind::Ending});
    read_story(game);
    ASSERT_TRUE(std::holds_alternative<scene::Credits>(game.scene));
    // 59 frames are 0.98 s, still within the hold, so none of these presses may count. Two idle
    // frames then take the time past one second, and a single confirm leaves.
    run(game, confirm(), 59);  // the credits hold for a second
    ASSERT_TRUE(std::holds_alternative<scene::Credits>(game.scene));
    run(game, idle(), 2);
    run(game, confirm());
    EXPECT_TRUE(std::holds_alternative<scene::Title>(game.scene));
}

TEST_F(GameFlow, FightsCarryTheGiftsOfOtherBeatenWardens) {
    Save save;
    // A rank of 0 still means beaten; only NO_RANK does not. Wardens 0, 1, 3 and 4 therefore give
    // their gifts here.
    save.ranks = {0, 3, NO_RANK, 1, 2, NO_RANK, NO_RANK};
    Game game = make(save);
    game.start_fight(1);
    // The warden being fought is left out, even though it is beaten: without warden 1 the gifts of
    // 0, 3 and 4 remain.
    EXPECT_EQ(fight(game).battle.gifts, (Gifts{Gift::Pulse, Gift::Reach, Gift::Shard}));
    game.start_fight(2);
    // Against warden 2 the gifts of all four count, in warden order. Wardens 1 and 4 both give a
    // Shard, and the duplicate is kept.
    EXPECT_EQ(fight(game).battle.gifts, (Gifts{Gift::Pulse, Gift::Shard, Gift::Reach, Gift::Shard}));
    EXPECT_EQ(fight(game).battle.difficulty, save.difficulty);
}

TEST_F(GameFlow, PauseStopsTheBattleUntilResumed) {
    Game game = make();
    game.start_fight(0);
    run(game, idle(), 10);
    const float elapsed = fight(game).battle.elapsed;
    run(game, pause());
    EXPECT_EQ(fight(game).mode, PauseMode::Menu);
    // Compared exactly: the frame that opens the menu must not advance the battle either.
    EXPECT_EQ(fight(game).battle.elapsed, elapsed);
    run(game, idle(), 30);
    EXPECT_EQ(fight(game).battle.elapsed, elapsed);
    run(game, pause());
    EXPECT_EQ(fight(game).mode, PauseMode::Running);
    run(game, idle());
    EXPECT_GT(fight(game).battle.elapsed, elapsed);

    // Settings and help inside the pause menu return to their own entries.
    run(game, pause());
    // Two steps down from RESUME pass RESTART FIGHT and reach SETTINGS at index 2; help follows at
    // index 3.
    run(game, step(0, 1), 2);
    run(game, confirm());
    EXPECT_EQ(fight(game).mode, PauseMode::Settings);
    run(game, back());
    EXPECT_EQ(fight(game).mode, PauseMode::Menu);
    EXPECT_EQ(fight(game).pause_cursor, 2u);
    run(game, step(0, 1));
    run(game, confirm());
    EXPECT_EQ(fight(game).mode, PauseMode::Help);
    run(game, confirm());
    EXPECT_EQ(fight(game).mode, PauseMode::Menu);
    EXPECT_EQ(fight(game).pause_cursor, 3u);
    // Exactly one frame of battle has passed since the first pause, the idle one in between.
    // Neither the frame that resumes nor the one that pauses again adds to it.
    EXPECT_EQ(fight(game).battle.elapsed, elapsed + DT);
}

TEST_F(GameFlow, PauseHoldsTheSongUntilResumedAndRestartStartsItAgain) {
    Game game = make();
    // make gives the game an audio front without a backend, so it is replaced here by one whose
    // output records pause and resume. This comes before the fight, which asks for its song on
    // starting.
    game.audio = Audio::with_backend(std::make_unique<Backend>(), sources());
    game.start_fight(1);
    run(game, idle(), 3);
    // The song renders on the render pool and starts when it is ready.
    for (int wait = 0; wait < 5000 && game.audio.player().is_starting(); ++wait) {
        // A step of zero lets the player pick up a finished song without moving time on. With a
        // sleep of 1 ms per turn the wait lasts at least 5 s before it gives up.
        game.audio.update(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(game.audio.player().playback()->song, "tess1");
    run(game, pause());
    EXPECT_TRUE(game.audio.player().is_paused());
    run(game, step(0, 1), 2);  // SETTINGS keeps the song paused
    run(game, confirm());
    run(game, back());
    EXPECT_TRUE(game.audio.player().is_paused());
    // The first back left the settings for the pause menu; this one leaves the menu, which resumes
    // the fight and its song.
    run(game, back());
    EXPECT_FALSE(game.audio.player().is_paused());

    run(game, pause());
    run(game, step(0, 1));
    run(game, confirm());  // RESTART FIGHT: a fresh song from its beginning
    // The menu was open with the song held, so a restart has to lift the pause as well as start
    // over.
    EXPECT_FALSE(game.audio.player().is_paused());
    EXPECT_EQ(game.audio.player().playback()->song, "tess1");
}

TEST_F(GameFlow, PauseMenuEntries) {
    struct Case {
        int downs;  // from RESUME, wrapping
        // The position of the expected scene in the variant: 0 is the title, 1 the map and 6 a
        // fight. Reordering the variant's types changes these numbers.
        std::size_t scene_index;
        PauseMode mode;
    };
    const Case cases[] = {
        {0, 6, PauseMode::Running},   // RESUME
        {1, 6, PauseMode::Running},   // RESTART FIGHT
        {4, 1, PauseMode::Running},   // BACK TO SELECTION
        {-1, 0, PauseMode::Running},  // QUIT TO TITLE, reached by wrapping upwards
    };
    for (const Case& c : cases) {
        Game game = make();
        game.start_fight(3);
        // The battle needs some time on its clock, so that an elapsed time of exactly 0 afterwards
        // can only come from a restart.
        run(game, idle(), 20);
        run(game, pause());
        for (int i = 0; i < std::abs(c.downs); ++i)
            run(game, step(0, c.downs > 0 ? 1 : -1));
        // A shake is raised just before the choice, so that leaving the fight is seen to clear the
        // running effects instead of carrying them to the next screen.
        game.fx.raise_shake(1.0f);
        run(game, confirm());
        ASSERT_EQ(game.scene.index(), c.scene_index) << c.downs;
        if (auto* f = std::get_if<scene::Fight>(&game.scene)) {
            EXPECT_EQ(f->mode, c.mode);
            const bool restarted = c.downs == 1;
            // True for RESTART FIGHT only. The zero is exact because the frame that confirms the
            // entry does not advance the battle.
            EXPECT_EQ(f->battle.elapsed == 0.0f, restarted);
        } else {
            EXPECT_EQ(game.fx.shake, 0.0f);
            EXPECT_TRUE(game.fx.bursts.empty());
        }
        if (c.scene_index == 1) {
            EXPECT_EQ(std::get<scene::Chapters>(game.scene).cursor, 3u);
        }
    }
}

TEST_F(GameFlow, LostFightSlowsThenShowsTheDefeatMenu) {
    Game game = make();
    game.start_fight(0);
    run(game, idle(), 5);
    auto& battle = fight(game).battle;
    // One hit point, no invulnerability and a bullet placed on the soul make the next frame the
    // losing one.
    battle.hp = 1;
    battle.invulnerable = 0.0f;
    battle.bullets.push_back(Bullet{.x = battle.soul.x, .y = battle.soul.y, .radius = 8.0f});
    // The loss raises the shake to 1 and the same frame lets it decay: 1 - 5.5 / 60 = 0.908, just
    // above the 0.9 checked below.
    run(game, idle());
    ASSERT_EQ(fight(game).battle.outcome, Outcome::Lost);
    EXPECT_GT(game.fx.shake, 0.9f);  // raised to 1 by the loss, one frame of decay
    EXPECT_FALSE(game.fx.bursts.empty());

    run(game, pause());  // no pause once the outcome is decided
    EXPECT_EQ(fight(game).mode, PauseMode::Running);
    // With the pause press this makes 81 frames after the loss, 1.35 s, and the fight is still
    // shown. Four more, 1.42 s in all, have to bring the defeat screen.
    run(game, idle(), 80);
    ASSERT_TRUE(std::holds_alternative<scene::Fight>(game.scene));
    run(game, idle(), 4);
    const auto& defeat = std::get<scene::Defeat>(game.scene);
    EXPECT_EQ(defeat.warden, 0);
    EXPECT_EQ(game.audio.theme(), Theme{Theme::Kind::GameOver});
}

TEST_F(GameFlow, DefeatMenuWaitsBeforeItListens) {
    struct Case {
        int downs;
        FrameInput press;
        std::size_t scene_index;
    };
    const Case cases[] = {
        {0, confirm(), 6},  // TRY AGAIN
        {1, confirm(), 1},  // BACK TO SELECTION
        {2, confirm(), 0},  // QUIT TO TITLE
        {0, back(), 1},
    };
    for (const Case& c : cases) {
        Game game = make();
        // Puts the defeat screen up directly, with no fight before it. Warden 4 comes back as the
        // map's cursor or as the new fight's opponent.
        game.scene = scene::Defeat{.warden = 4};
        // Steps already count while confirm and back are still ignored, so an entry chosen during
        // the guard stays chosen.
        for (int i = 0; i < c.downs; ++i)
            run(game, step(0, 1));
        run(game, c.press);
        // Still guarded: 0.6 s have not passed.
        while (std::get<scene::Defeat>(game.scene).time + DT <= DEFEAT_GUARD) {
            run(game, c.press);
            ASSERT_TRUE(std::holds_alternative<scene::Defeat>(game.scene));
        }
        // Carries the scene's time past the guard without a press, so that the next press is the
        // first one that can count.
        run(game, idle());
        run(game, c.press);
        ASSERT_EQ(game.scene.index(), c.scene_index) << c.downs;
        if (auto* chapters = std::get_if<scene::Chapters>(&game.scene)) {
            EXPECT_EQ(chapters->cursor, 4u);
        }
        if (auto* f = std::get_if<scene::Fight>(&game.scene)) {
            EXPECT_EQ(f->battle.warden, 4);
        }
    }
}

// A fight played on its own (a composer's song as a fight): its own gifts and
// starting phase, a win that records and earns nothing, and every way onward
// from the fight, its result or its defeat that leads elsewhere ends the game.
TEST_F(GameFlow, APracticeFightStartsAtItsPhaseWithItsGiftsAndRecordsNothing) {
    Save save;
    save.ranks = {0, 3, NO_RANK, 1, 2, NO_RANK, NO_RANK};
    Game game = make(save);
    // Set before start_fight, which takes gifts and phase from here. The save would give other
    // gifts, so finding Tide and Shard shows which source was used.
    game.practice = Game::Practice{.gifts = {Gift::Tide, Gift::Shard}, .phase = 3};
    game.start_fight(COMPOSER);
    const Battle& battle = fight(game).battle;
    EXPECT_EQ(battle.gifts, (Gifts{Gift::Tide, Gift::Shard}));
    EXPECT_EQ(battle.phase, 3);
    EXPECT_EQ(battle.rule(), Rule::Cells);
    EXPECT_EQ(battle.max_hp, 4u);

    finish_fight(game);
    const auto& result = std::get<scene::Result>(game.scene);
    EXPECT_EQ(result.warden, COMPOSER);
    EXPECT_EQ(result.rank, rank_for(result.hits, result.grazes, warden_info(COMPOSER).graze_goal));
    EXPECT_EQ(result.gift, std::nullopt);
    EXPECT_FALSE(result.new_best);
    EXPECT_FALSE(result.composer_opened);
    EXPECT_TRUE(result.achievements.empty());
    EXPECT_EQ(game.save.ranks, save.ranks);
    // No other step of this test writes a save, so the file's absence covers the win as a whole.
    EXPECT_FALSE(fs::exists(save_file()));

    // Past the result's guard, onward to the beaten lines: the game ends on the result.
    run(game, idle(), 60);
    run(game, confirm());
    EXPECT_TRUE(game.quit_requested);
    EXPECT_TRUE(std::holds_alternative<scene::Result>(game.scene));
}

TEST_F(GameFlow, APracticeFightEndsWhereTheGameWouldLeaveIt) {
    struct Case {
        std::string what;
        bool defeat;       // from the defeat screen, else from the pause menu
        int downs;         // menu steps from the first entry
        FrameInput press;  // confirm, or back
        bool ends;
    };
    // Only what starts or continues the same fight keeps the game running: RESUME, RESTART FIGHT
    // and TRY AGAIN. The others would lead to the map or the title, which a practice fight does
    // not have.
    const Case cases[] = {
        {"RESUME", false, 0, confirm(), false},           {"RESTART FIGHT", false, 1, confirm(), false},
        {"BACK TO SELECTION", false, 4, confirm(), true}, {"QUIT TO TITLE", false, 5, confirm(), true},
        {"TRY AGAIN", true, 0, confirm(), false},         {"BACK TO SELECTION", true, 1, confirm(), true},
        {"QUIT TO TITLE", true, 2, confirm(), true},      {"back on the defeat screen", true, 0, back(), true},
    };
    for (const Case& c : cases) {
        Game game = make();
        game.practice = Game::Practice{.gifts = {}, .phase = 2};
        game.start_fight(MARA);
        run(game, idle(), 20);
        if (c.defeat) {
            game.scene = scene::Defeat{.warden = MARA};
            // 40 frames are 0.67 s, past the 0.6 s during which the defeat screen ignores presses.
            // The pause menu has no such wait.
            run(game, idle(), 40);
        } else {
            run(game, pause());
        }
        for (int i = 0; i < c.downs; ++i)
            run(game, step(0, 1));
        // A way out only raises quit_requested and leaves the scene in place, so the index has to
        // be the same after the press.
        const std::size_t before = game.scene.index();
        run(game, c.press);
        EXPECT_EQ(game.quit_requested, c.ends) << c.what;
        if (c.ends) {
            EXPECT_EQ(game.scene.index(), before) << c.what;
        } else {
            ASSERT_TRUE(std::holds_alternative<scene::Fight>(game.scene)) << c.what;
            // A fight begun again begins at the practice phase.
            EXPECT_EQ(fight(game).battle.phase, 2) << c.what;
        }
    }
    // Checked once after all cases, as they share one folder and none of them may write.
    EXPECT_FALSE(fs::exists(save_file()));
}

TEST_F(GameFlow, SettingsAreHeardAtOnceAndWrittenWhenLeft) {
    Game game = make();
    // The factor scales what is heard but not what is stored: a saved music level of 0.7 plays at
    // 0.7 * 0.5 = 0.35.
    game.audio.volume_factor = 0.5f;
    run(game, step(0, 1), 2);  // NEW GAME, HOW TO PLAY, SETTINGS
    run(game, confirm());
    ASSERT_TRUE(std::holds_alternative<scene::Settings>(game.scene));

    run(game, step(1, 0));
    EXPECT_FLOAT_EQ(game.save.music, 0.7f);
    EXPECT_FLOAT_EQ(game.audio.music_volume, 0.35f);
    EXPECT_FLOAT_EQ(game.audio.player().master_volume(), 0.35f);
    // A change is applied at once but reaches the disk only when the settings are left.
    EXPECT_FALSE(fs::exists(save_file()));

    run(game, step(0, 1));
    run(game, step(-1, 0));
    // make sets the effects to 1.0; one step down is 0.9, heard at 0.45.
    EXPECT_FLOAT_EQ(game.audio.sfx_volume, 0.45f);

    // The selection is on entry 1: the first step up reaches 0, the second wraps to the last
    // entry, 5.
    run(game, step(0, -1), 2);  // wraps to BACK
    EXPECT_EQ(std::get<scene::Settings>(game.scene).selection, 5u);
    run(game, confirm());
    ASSERT_TRUE(std::holds_alternative<scene::Title>(game.scene));
    const Save written = on_disk();
    EXPECT_FLOAT_EQ(written.music, 0.7f);
    EXPECT_FLOAT_EQ(written.effects, 0.9f);
}

TEST_F(GameFlow, SettingsValuesStopAtTheirEnds) {
    struct Case {
        std::size_t entry;
        FrameInput press;
        int presses;
    };
    // Fifteen steps of 0.1 are more than the whole range of 0..1, and four more than the
    // difficulties, so a value that wrapped would not end at its limit.
    const Case cases[] = {
        {0, step(1, 0), 15}, {0, step(-1, 0), 15}, {2, confirm(), 15}, {3, step(1, 0), 4},
        {3, confirm(), 4},   {3, step(-1, 0), 4},  {4, confirm(), 3},
    };
    for (const Case& c : cases) {
        Game game = make({}, false);
        game.scene = scene::Settings{.selection = c.entry};
        run(game, c.press, c.presses);
        const Save& s = game.save;
        switch (c.entry) {
            case 0:
                EXPECT_FLOAT_EQ(s.music, c.press.step.x > 0 ? 1.0f : 0.0f);
                break;
            case 2:
                EXPECT_FLOAT_EQ(s.shake, 1.0f);
                break;
            case 3:
                // A confirm has a step of 0 and so expects Fierce, the same end as steps to the
                // right.
                EXPECT_EQ(s.difficulty, c.press.step.x < 0 ? Difficulty::Gentle : Difficulty::Fierce);
                break;
            case 4:
                EXPECT_TRUE(s.fullscreen);  // toggled three times
                break;
        }
        run(game, back());
        EXPECT_FALSE(fs::exists(save_file())) << "nothing is written without persist";
    }
}

TEST_F(GameFlow, ContinueOpensTheMapOnTheFirstUnrankedRoom) {
    struct Case {
        std::array<std::uint8_t, ROOM_COUNT> ranks;
        std::size_t cursor;
    };
    constexpr std::uint8_t N = NO_RANK;
    // The first room without a rank is chosen: a rank of 0 counts as ranked, and gaps before later
    // ranks are found. With rooms 0 to 5 ranked that is the last room, 6; with none left the
    // cursor goes back to 0.
    const Case cases[] = {
        {{0, N, N, N, N, N, N}, 1},
        {{N, 2, 3, N, N, N, N}, 0},
        {{1, 1, 1, 1, 1, 1, N}, 6},
        {{1, 1, 1, 1, 1, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        Save save;
        save.ranks = c.ranks;
        Game game = make(save);
        ASSERT_EQ(game.title_items().front(), TitleItem::Continue);
        run(game, confirm());
        EXPECT_EQ(std::get<scene::Chapters>(game.scene).cursor, c.cursor);
    }
}

TEST_F(GameFlow, NewGameClearsTheRanks) {
    Save save;
    save.ranks.fill(3);
    Game game = make(save);
    // With progress CONTINUE comes first, so NEW GAME is one step down.
    run(game, step(0, 1));
    run(game, confirm());
    EXPECT_TRUE(std::holds_alternative<scene::Story>(game.scene));
    EXPECT_FALSE(game.save.has_progress());
    EXPECT_FALSE(on_disk().has_progress());
}

TEST_F(GameFlow, TitleQuitAndMenusThatReturn) {
    Game game = make();
    run(game, step(0, -1));  // wraps to QUIT
    run(game, confirm());
    // Quitting only raises a flag and leaves the title in place; the game does not end itself.
    EXPECT_TRUE(game.quit_requested);
    EXPECT_TRUE(std::holds_alternative<scene::Title>(game.scene));

    // A new title scene puts the cursor back on the first entry; it was on QUIT.
    game.scene = scene::Title{};
    run(game, step(0, 1));
    run(game, confirm());
    ASSERT_TRUE(std::holds_alternative<scene::Help>(game.scene));
    run(game, back());
    ASSERT_TRUE(std::holds_alternative<scene::Title>(game.scene));
    run(game, back());  // back does nothing on the title
    EXPECT_TRUE(std::holds_alternative<scene::Title>(game.scene));
}

TEST_F(GameFlow, MenusAnswerWithTheirSounds) {
    Game game = make();
    std::vector<float> gains;
    // Sees each voice in place of a speaker. make keeps the effects volume at 1, so the gain that
    // arrives is the cue's own.
    game.audio.voice_sink = [&gains](music::Voice, float gain) { gains.push_back(gain); };
    const float select = cue_sound(SoundCue::Select).gain;
    const float confirm_gain = cue_sound(SoundCue::Confirm).gain;
    const float back_gain = cue_sound(SoundCue::Back).gain;
    run(game, step(0, 1));  // move
    run(game, confirm());   // HOW TO PLAY
    run(game, back());      // leave help
    // Two steps lead from the top entry to SETTINGS, so the title comes back from help with its
    // cursor at the start, unlike the pause menu.
    run(game, step(0, 1), 2);
    run(game, confirm());   // SETTINGS
    // This changes the music, the first entry. The effects volume stays at 1, so the gains after
    // it are still the cues' own.
    run(game, step(1, 0));  // a change
    run(game, back());      // leave
    EXPECT_EQ(gains,
              (std::vector<float>{select, confirm_gain, back_gain, select, select, confirm_gain, select, back_gain}));
}

TEST_F(GameFlow, LastRoomIsClosedUntilRoomsZeroToFiveAreRanked) {
    Save save;
    save.ranks[0] = 1;
    Game game = make(save);
    // The cursor is put on the closed room, where no step could take it; one idle frame has to
    // move it to room 1, the first without a rank.
    game.scene = scene::Chapters{LAST_ROOM};
    run(game, idle());
    EXPECT_EQ(std::get<scene::Chapters>(game.scene).cursor, 1u);
    // No step from any room lands on the last one while it is closed.
    for (std::size_t room = 0; room < LAST_ROOM; ++room) {
        // Covers all nine combinations of -1, 0 and 1, diagonals and no movement included.
        for (int x = -1; x <= 1; ++x) {
            for (int y = -1; y <= 1; ++y) {
                EXPECT_NE(stage_step(room, false, {x, y}), LAST_ROOM) << room << " " << x << "," << y;
            }
        }
    }
}

TEST(StageStep, MovesToTheNearestRoomInTheStepsDirection) {
    struct Case {
        std::size_t cursor;
        bool last_open;
        MenuStep step;
        std::size_t expected;
    };
    // y grows downwards, so {0, 1} is a step down. From room 0 the open centre room 6 is nearest
    // below, 135 away, and from 6 down comes room 3. Where no room lies that way, as above room 0
    // or left of room 5, or without a step, the cursor stays.
    const Case cases[] = {
        {0, true, {0, 1}, 6},   {0, false, {1, 0}, 1}, {1, false, {0, -1}, 0},
        {3, false, {0, 0}, 3},  {6, true, {0, -1}, 0}, {6, true, {0, 1}, 3},
        {0, false, {0, -1}, 0}, {4, false, {1, 0}, 3}, {5, false, {-1, 0}, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stage_step(c.cursor, c.last_open, c.step), c.expected)
            << c.cursor << " (" << c.step.x << "," << c.step.y << ")";
    }
}

TEST_F(GameFlow, StoryTypesTicksAndRevealsBeforeAdvancing) {
    Game game = make();
    // Ticks have to count characters, not bytes. Nine characters tick at 3 and 6 only, while their
    // 13 bytes would bring further ticks at 9 and 12.
    int ticks = 0;
    game.audio.voice_sink = [&](music::Voice, float gain) {
        if (gain == cue_sound(SoundCue::Type).gain) ++ticks;
    };
    const std::string_view text = "ab\u2026\u2014cdefg";  // 9 characters, 13 bytes
    game.scene = scene::Story{.lines = {{SPEAKER_NARRATOR, text}, {SPEAKER_SOUL, "..."}}, .kind = StoryKind::Chapters};
    run(game, idle(), 30);  // 26 characters' worth of time
    EXPECT_EQ(ticks, 2);    // at 3 and 6; 9 is the end of the line

    auto& story = std::get<scene::Story>(game.scene);
    // Starts the same line again so that the presses meet it half typed: two frames show fewer
    // than 2 of its 9 characters.
    story.index = 0;
    story.typed = 0.0f;
    run(game, idle(), 2);
    run(game, confirm());
    EXPECT_EQ(story.index, 0u);
    // The first confirm completes the line and stays on it; the second moves on, with the typing
    // starting over.
    EXPECT_GE(story.typed, 9.0f);
    run(game, confirm());
    EXPECT_EQ(story.index, 1u);
    EXPECT_LT(story.typed, 1.0f);
}

TEST(BattleEvents, EffectsFollowTheEventTable) {
    Audio audio = Audio::with(nullptr, sources());
    // Both volumes at 1 leave the gains unscaled, so they can be compared exactly with the cue
    // table.
    audio.set_volumes(1.0f, 1.0f);
    std::vector<float> gains;  // a cue's gain names it (select and back share one)
    audio.voice_sink = [&gains](music::Voice, float gain) { gains.push_back(gain); };
    const Rgba gold = rgb(255, 220, 130);
    const Vec2 soul{10.0f, 20.0f};
    const Vec2 at{-5.0f, 7.0f};
    const Rgba accent = warden_colour(2);
    struct Case {
        Event event;
        std::size_t bursts;
        std::size_t waves;
        float flash;
        Rgba flash_colour;
        float shake;  // at a setting of 0.5
        std::optional<SoundCue> sound;
    };
    const Rgba white{1, 1, 1, 1};
    // The shake column is the event's full shake times the setting of 0.5, for example 0.9 * 0.5 =
    // 0.45 for a hit. A rule shift flashes in the colour that belongs to the new rule, here warden
    // 4's, not in the accent of the warden being fought.
    const Case cases[] = {
        {event(EventKind::Graze, at), 1, 0, 0.0f, white, 0.0f, SoundCue::Graze},
        {event(EventKind::Hit, at), 1, 1, 0.5f, rgb(255, 92, 128), 0.45f, SoundCue::Hit},
        {event(EventKind::Shielded, at), 1, 1, 0.0f, white, 0.2f, SoundCue::Shield},
        {event(EventKind::Pulse, at, 170.0f), 1, 1, 0.25f, gold, 0.225f, SoundCue::Shield},
        {event(EventKind::Resonant), 0, 1, 0.0f, white, 0.0f, SoundCue::Confirm},
        {event(EventKind::RuleWarning, {}, 0.0f, Rule::Cells), 0, 0, 0.0f, white, 0.0f, SoundCue::Select},
        {event(EventKind::RuleShift, {}, 0.0f, Rule::Grip), 0, 1, 0.45f, warden_colour(4), 0.25f, SoundCue::Shift},
        {event(EventKind::Won), 1, 1, 0.6f, accent, 0.0f, std::nullopt},
        {event(EventKind::Lost), 1, 0, 0.0f, white, 0.5f, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new object for each case, since flash and shake keep the larger value and would hide a
        // weaker event after a stronger one.
        Fx fx;
        gains.clear();
        apply_battle_event(fx, audio, c.event, 0.5f, soul, accent);
        const auto kind = static_cast<int>(c.event.kind);
        if (c.sound) {
            EXPECT_EQ(gains, std::vector<float>{cue_sound(*c.sound).gain}) << kind;
        } else {
            EXPECT_TRUE(gains.empty()) << kind;
        }
        ASSERT_EQ(fx.bursts.size(), c.bursts) << kind;
        ASSERT_EQ(fx.waves.size(), c.waves) << kind;
        EXPECT_FLOAT_EQ(fx.flash, c.flash) << kind;
        // Without a flash the colour has no meaning, so it is compared only where one is expected.
        if (c.flash > 0.0f) {
            EXPECT_EQ(fx.flash_colour, c.flash_colour) << kind;
        }
        EXPECT_FLOAT_EQ(fx.shake, c.shake) << kind;
        // Relies on the order of EventKind: the kinds up to Pulse happen at the event's position,
        // those after it are centred on the soul.
        const Vec2 expected_centre = c.event.kind <= EventKind::Pulse ? at : soul;
        if (!fx.waves.empty()) {
            EXPECT_EQ(fx.waves[0].centre, expected_centre) << kind;
        }
        if (!fx.bursts.empty()) {
            EXPECT_EQ(fx.bursts[0].centre, expected_centre) << kind;
        }
    }

    // A weaker flash does not replace a stronger one; shake keeps the larger value.
    Fx fx;
    apply_battle_event(fx, audio, event(EventKind::Won), 1.0f, soul, accent);
    apply_battle_event(fx, audio, event(EventKind::Pulse, at, 240.0f), 1.0f, soul, accent);
    EXPECT_FLOAT_EQ(fx.flash, 0.6f);
    EXPECT_EQ(fx.flash_colour, accent);
    EXPECT_FLOAT_EQ(fx.shake, 0.45f);
    EXPECT_EQ(fx.waves.back().radius, 240.0f);
    // A pulse's burst is sized from its radius: 0.6 * 240 = 144.
    EXPECT_FLOAT_EQ(fx.bursts.back().size, 144.0f);
}

// Rooms 0 to 5 lie 60 degrees apart on a circle of radius 135 around (0, -55), where room 6 sits.
// Room 1 is at x = 135 * sin(60°) = 116.91 and y = -55 - 135 * cos(60°) = -122.5, and room 3,
// opposite the top, at y = -55 + 135 = 80.
TEST(RoomPositions, RunClockwiseFromTheTop) {
    EXPECT_NEAR(room_position(0).x, 0.0f, 1e-4f);
    EXPECT_NEAR(room_position(0).y, -190.0f, 1e-4f);
    EXPECT_NEAR(room_position(1).x, 116.9134f, 1e-3f);
    EXPECT_NEAR(room_position(1).y, -122.5f, 1e-3f);
    EXPECT_NEAR(room_position(3).y, 80.0f, 1e-3f);
    EXPECT_EQ(room_position(6), (Vec2{0.0f, -55.0f}));
}

}  // namespace
}  // namespace velorinth
