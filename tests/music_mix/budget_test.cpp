// The render budget: hostile layers end in an error naming what they exceed, found
// before the buffer is allocated, never in a crash, a hang or a runaway allocation.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "music/mix/budget.hpp"
#include "music/mix/render.hpp"
#include "music/track/program.hpp"
#include "test_bank.hpp"

namespace velorinth::music {
namespace {

using testing::note;
using testing::sine_sound;
using testing::TestBank;

const Tempo TEMPO_120{120.0f, 1.0f, 32.0f};
const std::string TOO_LONG = "a layer lasts longer than the 10 minutes a layer may render";
const std::string TOO_MANY = "a layer places more than 100000 notes and subtracks, the most a layer may render";
const std::string TOO_MANY_POINTS =
    "a layer has a note with more than 1024 pitch or volume points, repeats included, the most a note may have";

TestBank bank_with_sine() {
    TestBank bank;
    bank.sounds["s"] = sine_sound();
    return bank;
}

std::string render_error(const TestBank& bank, const Layer& layer) {
    auto rendered = render_layer(bank, layer, TEMPO_120, {});
    return rendered ? std::string("(rendered)") : rendered.error().message();
}

// At 120 beats a minute ten minutes are 1,200 beats.
TEST(RenderBudget, ALayerLongerThanTenMinutesIsRefusedBeforeItsBufferExists) {
    const TestBank bank = bank_with_sine();
    struct Case {
        const char* what;
        Note written;
        std::optional<float> loop;
        std::string message;
    };
    Note released = note("s", 0.0f, 0.0f, 1.0f);
    Note long_release = released;
    TestBank slow = bank;
    slow.sounds["s"].release = Ramp{1e9f, Curve::ease()};
    const std::vector<Case> cases = {
        {"a note at beat 1e15 (the frame arithmetic once wrapped)", note("s", 1e15f, 0.0f, 1.0f), {}, TOO_LONG},
        {"a note at beat 3e14 (the buffer once outgrew memory)", note("s", 3e14f, 0.0f, 1.0f), {}, TOO_LONG},
        {"a note of 1e5 beats", note("s", 0.0f, 0.0f, 1e5f), {}, TOO_LONG},
        {"a loop of 1e9 beats", note("s", 0.0f, 0.0f, 1.0f), 1e9f, TOO_LONG},
        {"a note far beyond a short loop, cut away", note("s", 1e15f, 0.0f, 1.0f), 4.0f, "(rendered)"},
        {"a note ringing far past a short loop, cut", note("s", 3.0f, 0.0f, 1e6f), 4.0f, "(rendered)"},
    };
    for (const Case& c : cases) {
        Layer layer;
        layer.loop = c.loop;
        layer.notes = {c.written};
        EXPECT_EQ(render_error(bank, layer), c.message) << c.what;
    }
    // The limit itself, measured without rendering ten minutes of audio.
    for (auto [start, fits] : {std::pair{1198.0f, true}, {1199.5f, false}}) {
        const FlatNote flat{note("s", start, 0.0f, 1.0f), {}};
        EXPECT_EQ(check_layer_budget(bank, {&flat, 1}, TEMPO_120, std::nullopt).has_value(), fits) << start;
    }
    // A release of 1e9 seconds counts as the note's sound, cut only by a loop.
    Layer layer;
    layer.notes = {released};
    EXPECT_EQ(render_error(slow, layer), TOO_LONG);
    layer.loop = 4.0f;
    auto looped = render_layer(slow, layer, TEMPO_120, {});
    ASSERT_TRUE(looped);
    EXPECT_EQ(looped->size(), 2u * 88'200u);
}

TEST(RenderBudget, NotesSoundingForMoreThanAnHourInAllAreRefused) {
    const TestBank bank = bank_with_sine();
    Layer layer;
    // Seven notes of nine minutes (1,080 beats) each overlap in a ten-minute layer.
    for (int i = 0; i < 7; ++i)
        layer.notes.push_back(note("s", static_cast<float>(i), 0.0f, 1080.0f));
    EXPECT_EQ(render_error(bank, layer),
              "a layer has notes sounding for more than 60 minutes in all, the most a layer may render");
}

TEST(RenderBudget, EnvelopesOfMoreThan1024PointsRepeatsIncludedAreRefused) {
    const TestBank bank = bank_with_sine();
    Note glide = note("s", 0.0f, 0.0f, 1.0f);
    glide.glide = 2.0f;
    Note curve = note("s", 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 20'000; ++i)
        curve.volume_curve.push_back({static_cast<float>(i) / 20'000.0f, 1.0f, Curve::linear()});
    struct Case {
        Note written;
        std::uint32_t repeat;
        std::string message;
    };
    for (const Case& c : {Case{glide, 4'000'000'000u, TOO_MANY_POINTS}, Case{glide, 100'000'000u, TOO_MANY_POINTS},
                          Case{glide, 512u, "(rendered)"}, Case{glide, 513u, TOO_MANY_POINTS},
                          Case{curve, 10'000u, TOO_MANY_POINTS}, Case{curve, 1u, TOO_MANY_POINTS}}) {
        Layer layer;
        layer.notes = {c.written};
        layer.notes.back().repeat = c.repeat;
        EXPECT_EQ(render_error(bank, layer), c.message) << c.repeat << " x " << c.written.volume_curve.size();
    }
}

// Thirty levels of a layer placing the next one twice make 2^30 notes, or as many
// placements when the layers hold none: gathering stops once the budget is passed.
TEST(RenderBudget, ADoublingTreeOfSubtracksStopsAtTheNoteBudget) {
    for (bool with_notes : {true, false}) {
        TestBank bank = bank_with_sine();
        for (int i = 0; i < 30; ++i) {
            Layer layer;
            if (with_notes) layer.notes = {note("s", 0.0f, 0.0f, 1.0f)};
            layer.subtrack_instances = {{fmt::format("l{}", i + 1), 0.0f, 0.0f, std::nullopt, {}},
                                        {fmt::format("l{}", i + 1), 1.0f, 0.0f, std::nullopt, {}}};
            bank.layers[fmt::format("l{}", i)] = layer;
        }
        bank.layers["l30"] = Layer{};
        EXPECT_EQ(render_error(bank, bank.layers["l0"]), TOO_MANY) << with_notes;
    }
    // A motif of 1,000 notes placed 101 times passes the budget by its notes alone.
    TestBank bank = bank_with_sine();
    Motif motif;
    for (int i = 0; i < 1000; ++i)
        motif.notes.push_back(note("", static_cast<float>(i), 0.0f, 1.0f));
    bank.motifs["m"] = motif;
    Layer layer;
    for (int i = 0; i < 101; ++i)
        layer.motif_instances.push_back({"m", 0.0f, "s", 0.0f, std::nullopt, {}});
    EXPECT_EQ(render_error(bank, layer), TOO_MANY);
    layer.motif_instances.pop_back();
    layer.motif_instances.back().overrides = {Trim{0, 10}};
    std::vector<FlatNote> out;
    std::vector<std::string> visiting;
    ASSERT_TRUE(flatten_into(bank, layer, 0.0f, 0.0f, std::nullopt, {}, {}, visiting, out));
    EXPECT_EQ(out.size(), 99'010u);
}

// A chain of subtracks deeper than the stated limit ends in an error naming the layer
// one level too deep, whatever the chain's length (60,000 levels once overflowed the stack).
TEST(RenderBudget, SubtracksNestAtMost64LevelsDeep) {
    for (int depth : {static_cast<int>(MAX_SUBTRACK_DEPTH), 60'000}) {
        TestBank bank = bank_with_sine();
        for (int i = 0; i < depth; ++i) {
            Layer layer;
            layer.subtrack_instances = {{fmt::format("l{}", i + 1), 0.0f, 0.0f, std::nullopt, {}}};
            bank.layers[fmt::format("l{}", i)] = layer;
        }
        Layer last;
        last.notes = {note("s", 0.0f, 0.0f, 1.0f)};
        bank.layers[fmt::format("l{}", depth)] = last;
        const std::string result = render_error(bank, bank.layers["l0"]);
        if (depth == static_cast<int>(MAX_SUBTRACK_DEPTH)) {
            EXPECT_EQ(result, "(rendered)");
        } else {
            EXPECT_EQ(result, "subtrack nesting deeper than 64 levels at layer 'l65'");
        }
    }
}

// Through the threaded render, the error names the layer.
TEST(RenderBudget, TheSongsRenderNamesTheLayer) {
    TestBank bank = bank_with_sine();
    Layer lead;
    lead.notes = {note("s", 1e15f, 0.0f, 1.0f)};
    bank.layers["lead"] = lead;
    bank.layers["quiet"] = Layer{};
    const std::vector<std::string> names = {"quiet", "lead"};
    auto rendered = render_layers_threaded(bank, names, TEMPO_120, {}, false);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().message(), "layer 'lead' lasts longer than the 10 minutes a layer may render");
}

}  // namespace
}  // namespace velorinth::music
