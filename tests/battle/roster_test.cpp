// The roster tables, difficulties, gifts and the score sheet's queries.
#include <gtest/gtest.h>

#include <limits>

#include "fight/score.hpp"
#include "fight/warden.hpp"

namespace velorinth {
namespace {

// One expected entry of the roster. The last two fields are the numbers of lines in the meeting
// and beaten talks, not the lines themselves.
struct RosterRow {
    std::string_view key, name, title;
    Rule rule;
    float tempo;
    Vec2 arena;
    int phases;
    std::optional<Gift> gift;
    std::uint32_t goal;
    std::size_t meeting, beaten;
};

TEST(Roster, EveryWardenAsListed) {
    // In roster order, since the loop below pairs row i with warden i. It reads as many rows as
    // WARDEN_COUNT says, so a new warden needs a row here in the same place.
    const RosterRow rows[] = {
        {"lumen", "LUMEN", "the Lantern", Rule::Free, 112, {390, 250}, 3, Gift::Pulse, 225, 5, 4},
        {"tess", "TESS", "of the Tracks", Rule::Rails, 132, {320, 258}, 3, Gift::Shard, 20, 3, 2},
        {"drift", "DRIFT", "the Comet", Rule::Coast, 100, {430, 250}, 3, Gift::Shield, 30, 3, 2},
        {"quadra", "QUADRA", "the Clerk", Rule::Cells, 126, {258, 258}, 3, Gift::Reach, 5, 3, 2},
        {"ferrum", "FERRUM", "the Engine", Rule::Grip, 140, {420, 252}, 3, Gift::Shard, 40, 3, 2},
        {"mara", "MARA", "the Tide", Rule::Rudder, 92, {430, 256}, 3, Gift::Tide, 55, 3, 2},
        {"composer", "THE COMPOSER", "who wrote the world", Rule::Free, 128, {390, 250}, 6, std::nullopt, 125, 5, 3},
    };
    for (int i = 0; i < WARDEN_COUNT; ++i) {
        const RosterRow& row = rows[i];
        const Warden& w = warden_info(i);
        // Adds the warden's key to any failure message; the comparisons alone would not tell which
        // row went wrong.
        SCOPED_TRACE(row.key);
        EXPECT_EQ(w.key, row.key);
        EXPECT_EQ(w.name, row.name);
        EXPECT_EQ(w.title, row.title);
        EXPECT_EQ(w.rule, row.rule);
        EXPECT_EQ(w.tempo, row.tempo);
        EXPECT_EQ(w.arena, row.arena);
        EXPECT_EQ(w.phases, row.phases);
        EXPECT_EQ(w.gift, row.gift);
        EXPECT_EQ(w.graze_goal, row.goal);
        EXPECT_EQ(w.meeting.size(), row.meeting);
        EXPECT_EQ(w.beaten.size(), row.beaten);
        EXPECT_EQ(w.defeat.speaker, Speaker::Warden);
    }
}

TEST(Roster, EachWardensNameIndexesItsOwnEntry) {
    // Ties each index constant to its entry by key, so reordering the roster without the constants
    // fails here.
    const std::pair<int, std::string_view> names[] = {{LUMEN, "lumen"},      {TESS, "tess"},     {DRIFT, "drift"},
                                                      {QUADRA, "quadra"},    {FERRUM, "ferrum"}, {MARA, "mara"},
                                                      {COMPOSER, "composer"}};
    for (const auto& [index, key] : names)
        EXPECT_EQ(warden_info(index).key, key);
    // Loops that run up to but not including COMPOSER count on this to visit the other wardens.
    EXPECT_EQ(COMPOSER, WARDEN_COUNT - 1);
}

TEST(Roster, OnlyTheSoulSaysEllipsisAndOnlyLumenHasANarrator) {
    for (int i = 0; i < WARDEN_COUNT; ++i) {
        const Warden& w = warden_info(i);
        // Comparing two truth values checks both directions: the soul says nothing but an
        // ellipsis, and nobody else says one.
        for (const Line& line : w.meeting)
            EXPECT_EQ(line.speaker == Speaker::Soul, line.text == "...");
        // For wardens other than the first the right side is false, so a narrator's line there
        // fails. For the first, the narrator has to speak the line about PULSE and no other.
        for (const Line& line : w.beaten)
            EXPECT_EQ(line.speaker == Speaker::Narrator, i == 0 && line.text.starts_with("You learned PULSE"));
    }
    // Both talks have five lines, so index 3 is the last but one.
    EXPECT_EQ(warden_info(0).meeting[3].speaker, Speaker::Soul);
    EXPECT_EQ(warden_info(6).meeting[3].speaker, Speaker::Soul);
    EXPECT_EQ(warden_info(6).defeat.text, "A wrong note can be played again.");
    EXPECT_EQ(warden_info(3).meeting[0].text, "Form 4-B: Application To Exist In Continuous Space. Denied.");
}

TEST(Roster, PhaseRulesAndTheComposersList) {
    // One rule for each phase, in the same order as the first six wardens hold them.
    const Rule composer[] = {Rule::Free, Rule::Rails, Rule::Coast, Rule::Cells, Rule::Grip, Rule::Rudder};
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(phase_rule(COMPOSER, p), composer[p]);
    // The others keep a single rule through their three phases.
    for (int i = 0; i < 6; ++i) {
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(phase_rule(i, p), warden_info(i).rule);
    }
}

TEST(Roster, RuleTextsArenasAndGifts) {
    EXPECT_EQ(rule_text(Rule::Free).name, "FREE");
    EXPECT_EQ(rule_text(Rule::Cells).tagline, "space is a grid now");
    EXPECT_EQ(rule_text(Rule::Rudder).explanation, "Left and right bend the rudder; the rudder bends your course.");
    // The arena belongs to the rule: these are the sizes listed above for TESS and FERRUM, the
    // wardens who fight under Rails and Grip. The Composer gets them too when a phase switches to
    // that rule.
    EXPECT_EQ(rule_arena(Rule::Rails), (Vec2{320, 258}));
    EXPECT_EQ(rule_arena(Rule::Grip), (Vec2{420, 252}));
    EXPECT_EQ(gift_text(Gift::Shard).label, "ONE MORE SHARD");
    EXPECT_EQ(gift_text(Gift::Tide).description, "Resonance fills faster and PULSE reaches further.");
}

TEST(Difficulty, KeysAreExactAndLowerCase) {
    EXPECT_EQ(difficulty_from_key("gentle"), Difficulty::Gentle);
    EXPECT_EQ(difficulty_from_key("normal"), Difficulty::Normal);
    EXPECT_EQ(difficulty_from_key("fierce"), Difficulty::Fierce);
    // Nothing is trimmed or folded to lower case, and an empty key is not taken as a default.
    for (std::string_view bad : {"Gentle", "NORMAL", " fierce", "", "hard"})
        EXPECT_FALSE(difficulty_from_key(bad));
    // Each difficulty's key must lead back to the same difficulty, so the two functions cannot
    // drift apart.
    for (Difficulty d : {Difficulty::Gentle, Difficulty::Normal, Difficulty::Fierce})
        EXPECT_EQ(difficulty_from_key(difficulty_key(d)), d);
    EXPECT_EQ(difficulty_speed_scale(Difficulty::Gentle), 0.78f);
    EXPECT_EQ(difficulty_speed_scale(Difficulty::Fierce), 1.15f);
}

TEST(Gifts, HasAndShards) {
    // Gifts may repeat. The two shards are counted separately, while has only asks whether a gift
    // is present.
    const Gifts gifts{Gift::Shard, Gift::Pulse, Gift::Shard};
    EXPECT_TRUE(gifts.has(Gift::Pulse));
    EXPECT_FALSE(gifts.has(Gift::Shield));
    EXPECT_EQ(gifts.shards(), 2u);
    EXPECT_EQ(Gifts{}.shards(), 0u);
}

TEST(Score, LayerEndingsGiveKinds) {
    struct Case {
        std::string_view layer;
        std::optional<CueKind> kind;
    };
    // The ending of the layer's name decides, and it must match exactly: a lower-case "lead" or a
    // plural "Leads" gives nothing. In "composer6_Harmony_Bright" the last word counts, and a bare
    // "Lead" works without a prefix.
    const Case cases[] = {
        {"lumen1_Lead", CueKind::Lead},
        {"drift1_Drone", CueKind::Bass},
        {"tess1_Clock", CueKind::Beat},
        {"quadra1_Stamps", CueKind::Beat},
        {"lumen3_Sparkle", CueKind::Accent},
        {"ferrum2_Answer", CueKind::Accent},
        {"ferrum2_Hats", std::nullopt},
        {"composer6_Harmony_Bright", std::nullopt},
        {"lumen1_lead", std::nullopt},
        {"mara1_Sway", std::nullopt},
        {"Lead", CueKind::Lead},
        {"x_Leads", std::nullopt},
    };
    for (const Case& c : cases) {
        // Only a placeholder. The value means something only when the function reports a match, so
        // it is compared inside that branch alone.
        CueKind kind = CueKind::Accent;
        const bool found = cue_kind_of_layer(c.layer, kind);
        EXPECT_EQ(found, c.kind.has_value()) << c.layer;
        if (found) {
            EXPECT_EQ(kind, *c.kind) << c.layer;
        }
    }
}

TEST(Score, SheetStepsCountsAndRange) {
    Sheet sheet;
    sheet.add(0, {3.0f, 1.0f, CueKind::Lead});
    // Its pitch lies below the lead cues, yet low stays at 3 further down, because a bass cue does
    // not widen the range.
    sheet.add(0, {-2.0f, 0.5f, CueKind::Bass});
    sheet.add(127, {9.0f, 1.0f, CueKind::Lead});
    sheet.add(128, {20.0f, 1.0f, CueKind::Lead});  // beyond the phase: dropped
    // Steps run from 0 to 127, so this one is dropped like the one above. Had either been kept,
    // its pitch of 20 would appear as the sheet's high.
    sheet.add(-1, {20.0f, 1.0f, CueKind::Lead});
    ASSERT_EQ(sheet.at(0).size(), 2u);
    EXPECT_EQ(sheet.at(0)[1].kind, CueKind::Bass);
    EXPECT_TRUE(sheet.at(128).empty());
    EXPECT_TRUE(sheet.at(-3).empty());
    EXPECT_EQ(sheet.count(CueKind::Lead), 2u);
    EXPECT_EQ(sheet.count(CueKind::Beat), 0u);
    EXPECT_EQ(sheet.low, 3.0f);
    EXPECT_EQ(sheet.high, 9.0f);
    EXPECT_EQ(sheet.height(3.0f), 0.0f);
    // Height is the place within the range: (6 - 3) / (9 - 3) = 0.5. Pitches outside 3 to 9 are
    // held at 0 or 1.
    EXPECT_EQ(sheet.height(6.0f), 0.5f);
    EXPECT_EQ(sheet.height(30.0f), 1.0f);
    EXPECT_EQ(sheet.height(-30.0f), 0.0f);
}

TEST(Score, HeightIsAHalfOnANarrowOrEmptyRange) {
    Sheet empty;
    // With no lead cue there is no range to measure against, so the middle is the answer.
    EXPECT_EQ(empty.height(4.0f), 0.5f);
    Sheet single;
    single.add(5, {7.0f, 1.0f, CueKind::Lead});
    single.add(9, {7.0f, 1.0f, CueKind::Lead});
    single.add(9, {40.0f, 1.0f, CueKind::Accent});  // only lead cues make the range
    // Equal pitches make a range of width zero, and dividing by it would give no usable number.
    // Even a pitch of 40, far above, gets the middle instead of being held at 1.
    EXPECT_EQ(single.height(7.0f), 0.5f);
    EXPECT_EQ(single.height(40.0f), 0.5f);
    Sheet narrow;
    narrow.add(1, {1.0f, 1.0f, CueKind::Lead});
    narrow.add(2, {1.9f, 1.0f, CueKind::Lead});
    // A range of 0.9 still counts as too narrow; measured normally, its top pitch would give 1.
    EXPECT_EQ(narrow.height(1.9f), 0.5f);
}

// The patterns turn heights into lanes and rows with integer conversions: a
// pitch without a place in the range must still give a height in 0..1.
TEST(Score, HeightOfAPitchThatIsNotANumber) {
    constexpr float NAN_PITCH = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    Sheet sheet;
    sheet.add(0, {-5.0f, 1.0f, CueKind::Lead});
    sheet.add(4, {NAN_PITCH, 1.0f, CueKind::Lead});  // leaves the range alone
    sheet.add(8, {7.0f, 1.0f, CueKind::Lead});
    EXPECT_EQ(sheet.low, -5.0f);
    EXPECT_EQ(sheet.high, 7.0f);
    // The range is 12 wide, so a pitch of 1 gives (1 + 5) / 12 = 0.5. Infinite pitches are held at
    // the ends, and one that is not a number gets the middle.
    const std::pair<float, float> cases[] = {{NAN_PITCH, 0.5f}, {INF, 1.0f}, {-INF, 0.0f}, {1.0f, 0.5f}};
    for (auto [pitch, height] : cases)
        EXPECT_EQ(sheet.height(pitch), height) << pitch;
    // Here the range itself is infinite. Dividing infinity by infinity is not a number, so every
    // pitch tried has to fall back to the middle.
    Sheet endless;
    endless.add(0, {-INF, 1.0f, CueKind::Lead});
    endless.add(1, {INF, 1.0f, CueKind::Lead});
    for (float pitch : {0.0f, INF, NAN_PITCH})
        EXPECT_EQ(endless.height(pitch), 0.5f) << pitch;
}

}  // namespace
}  // namespace velorinth
