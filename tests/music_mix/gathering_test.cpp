// Gathering a layer's notes from track text: the two ways of writing a pitch
// curve agree.
#include <gtest/gtest.h>

#include "music/mix/render.hpp"
#include "music/track/track_sections.hpp"
#include "test_bank.hpp"

namespace velorinth::music {
namespace {

using testing::TestBank;

// The bank of a parsed document's layers and motifs.
TestBank bank_of(std::string_view text) {
    auto document = parse_track(text);
    EXPECT_TRUE(document) << document.error().message();
    TestBank bank;
    if (!document) return bank;
    for (const Named<Layer>& layer : document->sections.layers.items)
        bank.layers.emplace(layer.name, layer.value);
    for (const Named<Motif>& motif : document->sections.motifs.items)
        bank.motifs.emplace(motif.name, motif.value);
    return bank;
}

float sounding_beats(const Note& note) {
    float total = note.duration;
    for (const PitchSegment& segment : note.pitch_curve)
        total += segment.length;
    return total;
}

// An indented "pitch" line once lengthened its note by the curve's segments (four beats
// sounded six); as a "pitch-curve" override the same points always kept the four.
TEST(PitchCurve, IndentedLineAndPlacementOverrideShapeTheSameFourBeats) {
    const TestBank bank = bank_of(
        "# Layers\n## l\nbell 0 0 4\n  pitch 0 0, 0.5 12\nmotif m 8 bell\n  note 0 pitch-curve 0 0, 0.5 12\n"
        "# Motifs\n## m\n0 0 4\n");
    std::vector<FlatNote> notes;
    std::vector<std::string> visiting;
    ASSERT_TRUE(flatten_into(bank, bank.layers.at("l"), 0.0f, 0.0f, std::nullopt, {}, {}, visiting, notes));
    ASSERT_EQ(notes.size(), 2u);
    const Note& indented = notes[0].note;
    const Note& overridden = notes[1].note;
    EXPECT_EQ(sounding_beats(indented), 4.0f);
    EXPECT_EQ(sounding_beats(overridden), 4.0f);
    EXPECT_EQ(indented.pitch_curve, overridden.pitch_curve);
    EXPECT_EQ(indented.duration, overridden.duration);
    EXPECT_EQ(indented.glide, overridden.glide);
    EXPECT_EQ(pitch_trajectory(indented), pitch_trajectory(overridden));
}

}  // namespace
}  // namespace velorinth::music
