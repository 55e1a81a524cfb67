// The replay viewer without a window: the game it drives plays the recorded
// fight to the recorded end, seeking lands on the battle a straight run
// reaches, and pausing and speed change how fast it gets there, not where.
#include <gtest/gtest.h>

#include "fight/score_reader.hpp"
#include "replay/digest.hpp"
#include "replay/recorder.hpp"
#include "viewer.hpp"

namespace velorinth::replay_tool {
namespace {

constexpr float DT = 1.0f / 60.0f;

// A short fight of Mara's on the real sheets, left after 1,000 updates.
replay::Replay recorded() {
    Battle battle = Battle::create(5, Difficulty::Gentle, {Gift::Pulse}, fight_sheets(5));
    replay::Recorder recorder = replay::Recorder::begin(battle, "test");
    for (std::uint32_t frame = 0; frame < 1000; ++frame) {
        const BattleInput input{{frame % 90 < 45 ? 1.0f : -1.0f, 0.0f}, frame % 200 < 50, frame % 400 == 10};
        battle.update(input, DT);
        recorder.step(input, DT, battle);
    }
    return recorder.finish(battle, 0);
}

// The battle after `steps` updates of a straight re-run.
std::uint64_t straight(const replay::Replay& r, std::uint32_t steps) {
    replay::Playback run = replay::Playback::start(r, fight_sheets(r.warden));
    while (run.cursor.step < steps)
        run.advance(r);
    return replay::state_digest(run.battle);
}

Viewer viewer_of(const replay::Replay& r, float speed = 1.0f) {
    return Viewer::create(r, fight_sheets(r.warden), Audio::silent(), speed);
}

TEST(Viewer, PlaysTheRecordedFightToItsEnd) {
    const replay::Replay r = recorded();
    Viewer viewer = viewer_of(r);
    for (int frame = 0; frame < 1100 && !viewer.at_end(); ++frame)
        viewer.update(DT);
    ASSERT_TRUE(viewer.at_end());
    EXPECT_EQ(viewer.step(), 1000u);
    EXPECT_EQ(replay::state_digest(viewer.battle()), r.final_state);
    // Nothing moves after the end.
    viewer.update(DT);
    EXPECT_EQ(replay::state_digest(viewer.battle()), r.final_state);
    EXPECT_TRUE(std::holds_alternative<scene::Fight>(viewer.game.scene));
}

TEST(Viewer, SeekingLandsWhereAStraightRunIs) {
    const replay::Replay r = recorded();
    Viewer viewer = viewer_of(r);
    for (int frame = 0; frame < 400; ++frame)
        viewer.update(DT);
    ASSERT_EQ(viewer.step(), 400u);
    viewer.seek_by(-5.0);
    EXPECT_EQ(viewer.step(), 100u);
    EXPECT_EQ(replay::state_digest(viewer.battle()), straight(r, 100));
    viewer.seek_by(5.0);
    viewer.seek_by(5.0);
    EXPECT_EQ(viewer.step(), 700u);
    EXPECT_EQ(replay::state_digest(viewer.battle()), straight(r, 700));
    viewer.seek_by(-60.0);
    EXPECT_EQ(viewer.step(), 0u);
    viewer.seek_by(60.0);
    EXPECT_EQ(viewer.step(), 1000u);
    EXPECT_EQ(replay::state_digest(viewer.battle()), r.final_state);
    // And playing on from a seek matches too.
    viewer.seek_to(250);
    for (int frame = 0; frame < 50; ++frame)
        viewer.update(DT);
    EXPECT_EQ(replay::state_digest(viewer.battle()), straight(r, 300));
}

TEST(Viewer, PauseHoldsAndSpeedSetsTheStepsPerFrame) {
    const replay::Replay r = recorded();
    struct Case {
        float speed;
        std::uint32_t after_ten_frames;
    };
    for (const Case c : {Case{0.5f, 5}, Case{1.0f, 10}, Case{2.0f, 20}}) {
        Viewer viewer = viewer_of(r, c.speed);
        for (int frame = 0; frame < 10; ++frame)
            viewer.update(DT);
        EXPECT_EQ(viewer.step(), c.after_ten_frames) << c.speed;
        viewer.toggle_pause();
        for (int frame = 0; frame < 10; ++frame)
            viewer.update(DT);
        EXPECT_EQ(viewer.step(), c.after_ten_frames) << c.speed;
        viewer.toggle_pause();
        viewer.update(DT);
        viewer.update(DT);
        EXPECT_GT(viewer.step(), c.after_ten_frames) << c.speed;
    }
}

}  // namespace
}  // namespace velorinth::replay_tool
