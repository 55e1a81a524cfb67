// The bot as a pilot of a battle it does not own flies the fight bot::play flies.
#include <gtest/gtest.h>

#include <cmath>

#include "fight/bot_pilot.hpp"
#include "fight/score_reader.hpp"

namespace velorinth::bot {
namespace {

constexpr float DT = 1.0f / 60.0f;

// A whole fight stepped from outside, the pilot asked before every update.
Run piloted(Pilot& pilot, std::uint32_t warden, Difficulty difficulty, const Gifts& gifts) {
    Battle battle = Battle::create(static_cast<int>(warden), difficulty, gifts, fight_sheets(static_cast<int>(warden)));
    const float seconds_per_beat = battle.seconds_per_beat();
    Run run;
    for (std::uint32_t frame = 0; battle.outcome == Outcome::Fighting && frame < FRAME_LIMIT; ++frame) {
        const auto hits = battle.hits;
        battle.update(pilot.next(battle), DT);
        if (battle.hits > hits)
            run.hit_beats.push_back(static_cast<std::uint32_t>(std::floor(battle.elapsed / seconds_per_beat)));
    }
    run.hits = battle.hits;
    run.grazes = battle.grazes;
    run.beats = battle.elapsed / seconds_per_beat;
    run.outcome = battle.outcome;
    return run;
}

TEST(Pilot, FliesTheFightPlayFlies) {
    struct Case {
        std::uint32_t warden;
        const char* style;
        Difficulty difficulty;
        Gifts gifts;
    };
    const Case cases[] = {
        {0, "steady", Difficulty::Normal, {}},
        {1, "rail-hunter", Difficulty::Fierce, {}},
        {5, "grazer", Difficulty::Gentle, {Gift::Pulse, Gift::Tide}},
    };
    for (const Case& c : cases) {
        Style style = *style_named(c.style);
        style.lookahead = 3;  // a shallow search keeps a whole fight quick; the moves are what counts
        const bot::Run played = play(c.warden, c.difficulty, c.gifts, style, fight_sheets);
        Pilot pilot = Pilot::with(style);
        // Twice with one pilot: a fresh battle starts its count again.
        for (int round = 0; round < 2; ++round) {
            const bot::Run flown = piloted(pilot, c.warden, c.difficulty, c.gifts);
            EXPECT_EQ(flown.outcome, played.outcome) << c.style;
            EXPECT_EQ(flown.hits, played.hits) << c.style;
            EXPECT_EQ(flown.grazes, played.grazes) << c.style;
            EXPECT_EQ(flown.hit_beats, played.hit_beats) << c.style;
            EXPECT_EQ(flown.beats, played.beats) << c.style;
        }
    }
}

TEST(Pilot, StylesByName) {
    EXPECT_EQ(style_named("grazer")->graze_weight, 25.0f);
    EXPECT_EQ(style_named("rail-deep")->lookahead, 24u);
    EXPECT_EQ(style_named("nobody"), nullptr);
    EXPECT_NE(style_named(default_style().name), nullptr);
}

}  // namespace
}  // namespace velorinth::bot
