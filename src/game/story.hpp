// The typed dialogue of the game: who speaks, the game's own story texts
// (prologue, interlude, epilogue) and the roster's lines turned into story
// lines, plus the character count the typewriter runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velorinth {

// Speakers 0..6 are the wardens by roster index.
inline constexpr int SPEAKER_NARRATOR = 7;
inline constexpr int SPEAKER_SOUL = 8;

struct StoryLine {
    int speaker = SPEAKER_NARRATOR;
    std::string_view text;
    friend bool operator==(const StoryLine&, const StoryLine&) = default;
};

// What a story leads to when it ends.
enum class StoryKind : std::uint8_t {
    Meeting = 0,   // a warden's meeting lines: the fight follows
    Chapters = 1,  // the prologue or the interlude: the chapter map follows
    Opening = 2,   // lines when beaten, when this win opened the last room: the interlude follows
    Beaten = 3,    // lines when beaten otherwise: the epilogue after the last warden, else the map
    Epilogue = 4,  // the credits follow
};

// Typed characters per second.
inline constexpr float TYPING_RATE = 52.0f;

std::span<const StoryLine> prologue_lines();
// Played once rooms 0..5 have all been beaten.
std::span<const StoryLine> interlude_lines();
std::span<const StoryLine> epilogue_lines();
// The roster's lines of warden 0..6, spoken by that warden, the narrator or the soul.
std::vector<StoryLine> meeting_lines(int warden);
std::vector<StoryLine> beaten_lines(int warden);

// Characters (code points) of UTF-8 text: the lines hold "…" and "—", which
// the typewriter shows one at a time like any other character.
std::size_t character_count(std::string_view text);

}  // namespace velorinth
