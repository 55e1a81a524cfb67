// Story texts and the typewriter's character count.
#include <gtest/gtest.h>

#include "fight/warden.hpp"
#include "game/story.hpp"

namespace velorinth {
namespace {

TEST(StoryText, CountsCharactersNotBytes) {
    struct Case {
        std::string_view text;
        std::size_t characters;
    };
    // In UTF-8 the ellipsis and the dash take three bytes each and the accented e takes two, so a
    // byte count would give 5, 6 and 5 for the last three cases instead of 3, 2 and 4.
    const Case cases[] = {{"", 0}, {"...", 3}, {"a\u2026b", 3}, {"\u2014\u2014", 2}, {"caf\u00e9", 4}};
    for (const Case& c : cases)
        EXPECT_EQ(character_count(c.text), c.characters) << c.text;
}

TEST(StoryText, GameTextsHaveTheirSpeakers) {
    // ASSERT leaves the test on a wrong size, so the fixed indices below never reach past the end.
    ASSERT_EQ(prologue_lines().size(), 7u);
    EXPECT_EQ(prologue_lines()[3], (StoryLine{SPEAKER_SOUL, "..."}));
    ASSERT_EQ(interlude_lines().size(), 2u);
    EXPECT_EQ(interlude_lines()[1].text, "In the middle of the page, where nothing was, something begins to hum.");
    ASSERT_EQ(epilogue_lines().size(), 6u);
    EXPECT_EQ(epilogue_lines()[2].speaker, 0);
    EXPECT_EQ(epilogue_lines()[3], (StoryLine{1, "No ticket required. This once."}));
    EXPECT_EQ(epilogue_lines()[5], (StoryLine{SPEAKER_NARRATOR, "Velorinth."}));
}

TEST(StoryText, RosterLinesNameTheirWarden) {
    for (int warden = 0; warden < WARDEN_COUNT; ++warden) {
        const auto meeting = meeting_lines(warden);
        // Both lists are indexed with the same i below, so their sizes must agree first.
        ASSERT_EQ(meeting.size(), warden_info(warden).meeting.size());
        for (std::size_t i = 0; i < meeting.size(); ++i) {
            const Line& line = warden_info(warden).meeting[i];
            // A roster line marks its speaker only by kind; the story line carries the warden's
            // own index instead, so warden 0's lines expect speaker 0. Any kind other than Warden
            // or Narrator expects the soul.
            const int expected = line.speaker == Speaker::Warden     ? warden
                                 : line.speaker == Speaker::Narrator ? SPEAKER_NARRATOR
                                                                     : SPEAKER_SOUL;
            EXPECT_EQ(meeting[i], (StoryLine{expected, line.text}));
        }
        EXPECT_EQ(beaten_lines(warden).size(), warden_info(warden).beaten.size());
    }
}

}  // namespace
}  // namespace velorinth
