// The game's own story texts and the roster's dialogue as story lines.
#include "game/story.hpp"

#include "fight/warden.hpp"

namespace velorinth {
namespace {

// Holds the fixed story texts as constant arrays and turns a warden's roster dialogue into the
// same StoryLine form, so a story can be shown without knowing where its lines came from. The
// fixed texts are handed out as spans over the arrays, valid for the whole run; roster lines are
// built into a new vector at each call.
constexpr StoryLine PROLOGUE[] = {
    {SPEAKER_NARRATOR, "In the Score, every soul is written in the key of the one who holds the room."},
    {SPEAKER_NARRATOR, "Step into a warden's room and you move the way they decide. Everyone does."},
    {SPEAKER_NARRATOR, "Everyone except one small, stubborn soul that nobody ever wrote."},
    {SPEAKER_SOUL, "..."},
    {SPEAKER_NARRATOR, "Six rooms stand at the edge of the page."},
    {SPEAKER_NARRATOR, "Pick any of them. Take your time."},
    {SPEAKER_NARRATOR, "Each warden will rewrite how you move. You cannot change. You can only last."},
};

constexpr StoryLine INTERLUDE[] = {
    {SPEAKER_NARRATOR, "The last of the six songs fades."},
    {SPEAKER_NARRATOR, "In the middle of the page, where nothing was, something begins to hum."},
};

// Speakers 0 and 1 are roster indexes, so two of the wardens speak between the narrator's lines.
constexpr StoryLine EPILOGUE[] = {
    {SPEAKER_NARRATOR, "The last chord fades, and the Score goes quiet for the first time."},
    {SPEAKER_NARRATOR, "The wardens still keep their rooms. But now the doors stand open."},
    {0, "Lantern says: come back any time. Bring the stubbornness."},
    {1, "No ticket required. This once."},
    {SPEAKER_NARRATOR, "You walk off the edge of the page, exactly as you came in."},
    {SPEAKER_NARRATOR, "Velorinth."},
};

std::vector<StoryLine> roster_lines(int warden, std::span<const Line> lines) {
    std::vector<StoryLine> out;
    out.reserve(lines.size());
    for (const Line& line : lines) {
        // The warden is the default: only lines marked for the narrator or the soul get another
        // speaker.
        int speaker = warden;
        if (line.speaker == Speaker::Narrator) speaker = SPEAKER_NARRATOR;
        if (line.speaker == Speaker::Soul) speaker = SPEAKER_SOUL;
        // Stores a view, not a copy, so the roster's text has to outlive the returned lines.
        out.push_back({speaker, line.text});
    }
    return out;
}

}  // namespace

std::span<const StoryLine> prologue_lines() {
    return PROLOGUE;
}
std::span<const StoryLine> interlude_lines() {
    return INTERLUDE;
}
std::span<const StoryLine> epilogue_lines() {
    return EPILOGUE;
}

std::vector<StoryLine> meeting_lines(int warden) {
    return roster_lines(warden, warden_info(warden).meeting);
}
std::vector<StoryLine> beaten_lines(int warden) {
    return roster_lines(warden, warden_info(warden).beaten);
}

// Counts the bytes that start a character. "…" is the three bytes E2 80 A6: E2 counts, the other
// two do not, which gives 1. Empty text gives 0.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++count;
    }
    return count;
}

}  // namespace velorinth
