// velorinth-music run as a child process on track files in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/music_tool/tool_test_folder.hpp"

namespace {

namespace fs = std::filesystem;

using velorinth::testing::ToolRun;
using velorinth::testing::ToolTest;

// Covers one report end to end: imports, tempo, jumps, lengths, totals and warnings. The checks
// are substring searches, so the layout around each phrase may change without breaking the test,
// but the column spacing inside a phrase may not.
TEST_F(ToolTest, CheckSummarisesAGoodTrackSet) {
    // The track mixes names that resolve with names that don't. Song intro has a real layer and a
    // missing one, a marker jump to a defined marker and one to an undefined marker, plus an end
    // jump to a song that does not exist. Layer lead places itself as a subtrack at beat 8.
    std::string main = write("songs/main.track",
                             "@import sounds.track\n@import std:drums\n# Meta\ntitle Night ToolRun\n# Songs\n## intro\n"
                             "@tempo 120 90\n@layer lead\n@layer ghost\n@marker 8 drop\n@jump-at drop verse\n"
                             "@jump-at bridge verse\n@jump nowhere if plays < 2\n## verse\n@tempo 140\n@length 64\n"
                             "@layer lead\n@jump intro\n# Layers\n## lead\nkick 0 0 1\nsaw 2 0 4\nsubtrack lead 8\n");
    // The import says only sounds.track while the file sits in palette/, not beside main.track in
    // songs/, so it has to be found through the second path on the command line. std:drums is
    // imported without any path being given for it.
    std::string sounds = write("palette/sounds.track", "# Sounds\n## saw\nsaw 1\n# Motifs\n## m\n0 0 1\n");
    ToolRun result = run("check '" + main + "' '" + sounds + "'");
    // Warnings are part of the report on standard output. They leave the status at 0 and standard
    // error empty, even though this track set triggers several.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string& out = result.out;
    EXPECT_NE(out.find("Night ToolRun"), std::string::npos) << out;
    EXPECT_NE(out.find("song intro"), std::string::npos) << out;
    // The track sets no time signature, so 4/4 here is the default.
    EXPECT_NE(out.find("tempo   120 -> 90 bpm, 4/4"), std::string::npos) << out;
    EXPECT_NE(out.find("length  unknown"), std::string::npos) << out;  // "ghost" is no layer
    EXPECT_NE(out.find("ghost  (missing)"), std::string::npos) << out;
    EXPECT_NE(out.find("at marker drop -> verse"), std::string::npos) << out;
    EXPECT_NE(out.find("at the end -> nowhere if plays < 2"), std::string::npos) << out;
    EXPECT_NE(out.find("song verse"), std::string::npos) << out;
    // The explicit @length 64 supplies this figure. Verse's only layer contains itself, so the
    // number does not depend on measuring that layer.
    EXPECT_NE(out.find("length  64 beats"), std::string::npos) << out;
    // The totals cover the imports too: the one motif, m, comes from sounds.track. The layer count
    // stays at 1 because ghost is only listed by a song, never defined.
    EXPECT_NE(out.find("2 songs, 1 layers, 1 motifs, 14 sounds"), std::string::npos) << out;
    EXPECT_NE(out.find("warning: jump target 'nowhere' names no song"), std::string::npos) << out;
    EXPECT_NE(out.find("warning: song 'intro' jumps at marker 'bridge', which it does not define"), std::string::npos)
        << out;
    EXPECT_NE(out.find("warning: layer 'lead' places itself through subtracks"), std::string::npos) << out;
}

TEST_F(ToolTest, MeasuredLengthsAndACleanReport) {
    // With no @length, the length is the latest end of a note: the first ends at 0 + 1 = 1, the
    // second at 10 + 2.5 = 12.5.
    std::string main = write("a.track", "# Songs\n## a\n@layer l\n# Layers\n## l\nsine 0 0 1\nsine 10 0 2.5\n");
    ToolRun result = run("check " + main);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("length  12.5 beats (from its layers)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("no warnings"), std::string::npos) << result.out;
}

// Every name that render or play would fail on, or silently play without, is a warning
// of check, which once said "no warnings" for all of them.
TEST_F(ToolTest, CheckWarnsAboutEveryNameThatLeadsNowhere) {
    // The warning is stored without its "warning: " prefix and newline, which the comparison in
    // the loop adds.
    struct Case {
        std::string body;
        std::string warning;
    };
    // Both prefixes leave their last section open, so what a case appends first belongs to song s
    // or to layer l. Jump cases therefore start from song, and note, motif and subtrack cases from
    // layer.
    const std::string song = "# Songs\n## s\n@layer l\n";
    const std::string layer = song + "# Layers\n## l\n";
    const Case cases[] = {
        {"# Songs\n## s\n@layer gone\n", "song 's' lists layer 'gone', which no layer defines"},
        {layer + "bell 0 0 1\n", "layer 'l' plays sound 'bell', which no sound defines"},
        {layer + "motif m 0 bell\n# Motifs\n## m\n0 0 1\n", "layer 'l' plays sound 'bell', which no sound defines"},
        {layer + "motif riff 0 sine\n", "layer 'l' places motif 'riff', which no motif defines"},
        {layer + "subtrack under 0\n", "layer 'l' places subtrack 'under', which no layer defines"},
        {layer + "@tuning just\nsine 0 0 1\n",
         "layer 'l' uses tuning 'just', which no tuning defines, so it is ignored"},
        {layer + "subtrack m 0 tuning just\n## m\nsine 0 0 1\n",
         "layer 'l' uses tuning 'just', which no tuning defines, so it is ignored"},
        {layer + "@effect reverb hall\nsine 0 0 1\n", "layer 'l' uses reverb 'hall', which no reverb preset defines"},
        {layer + "pad 0 0 1\n# Sounds\n## pad\nwave blob 1\n",
         "sound 'pad' uses wave 'blob', which is neither a built-in wave nor a '# Waves' section"},
        {layer + "pad 0 0 1\n# Sounds\n## pad\nsine 1\n@vibrato 5 0.2 wobble\n",
         "sound 'pad' uses wave 'wobble', which is neither a built-in wave nor a '# Waves' section"},
        {song + "@jump s via fill\n# Layers\n## l\nsine 0 0 1\n",
         "song 's' jumps via motif 'fill', which no motif defines"},
        {song + "@jump-at 2 s via sound crash\n# Layers\n## l\nsine 0 0 1\n",
         "song 's' jumps via sound 'crash', which no sound defines"},
    };
    for (const Case& c : cases) {
        // Each case reuses the name w.track, so write has to replace the previous content.
        ToolRun result = run("check '" + write("w.track", c.body) + "'");
        EXPECT_EQ(result.status, 0) << c.body << result.err;
        std::string warnings;
        // Collects each warning from its prefix through its newline and ignores the rest of the
        // report.
        for (std::size_t at = result.out.find("warning: "); at != std::string::npos;
             at = result.out.find("warning: ", at + 1)) {
            warnings += result.out.substr(at, result.out.find('\n', at) - at + 1);
        }
        // Comparing the whole collected text means a case fails on a missing, extra or repeated
        // warning, so each body must contain exactly one fault.
        EXPECT_EQ(warnings, "warning: " + c.warning + "\n") << c.body;
    }
    // What resolves after all: the fallback instruments, built-in waves, a wave a
    // pulse harmonic never reads, an absent tremolo's wave, a defined wave and tuning.
    ToolRun clean =
        run("check '" +
            write("c.track", layer + "@tuning t\nsaw 0 0 1\npad 0 0 1\n# Sounds\n## pad\nwave blob 1\n"
                                     "hill 1\nnowhere 1 duty 0.5\n@tremolo 4 0 wobble\n# Waves\n## blob\n0 0\n"
                                     "# Tunings\n## t\nequal 5\n") +
            "'");
    EXPECT_NE(clean.out.find("no warnings"), std::string::npos) << clean.out;
    // A chain of subtracks deeper than rendering allows, named at the song's layer.
    std::string deep = song + "# Layers\n## l\nsubtrack l1 0\n";
    // Layer l places l1, l1 places l2, and so on until l64 places l65, which holds a note and ends
    // the chain. That is 65 steps below l, one more than the 64 allowed, so both loop bounds must
    // move if the limit does.
    for (int i = 1; i <= 65; ++i)
        deep += "## l" + std::to_string(i) + "\n" +
                (i < 65 ? "subtrack l" + std::to_string(i + 1) + " 0\n" : "sine 0 0 1\n");
    ToolRun nested = run("check '" + write("d.track", deep) + "'");
    EXPECT_NE(nested.out.find("warning: layer 'l' nests subtracks 65 levels deep, more than the 64 rendering allows"),
              std::string::npos)
        << nested.out;
}

// Each failure must give status 1, the exact message on standard error and nothing on standard
// output. The exact match also rules out usage text after these errors.
TEST_F(ToolTest, FailuresPrintTheMessageAndExitOne) {
    struct Case {
        std::string arguments;
        std::string error;
    };
    std::string bad = write("bad.track", "# Songs\n## a\n\n@tempo quick\n");
    // The same fault reached through an import gains the prefix "in import bad.track: ", which
    // tells the user which document to open.
    std::string outer = write("outer.track", "@import bad.track\n# Songs\n## b\n");
    // Well formed, but without a song it is rejected as the entry document. An imported file may
    // lack songs, as sounds.track does in the first test.
    std::string songless = write("songless.track", "# Sounds\n## s\nsine 1\n");
    const Case cases[] = {
        {"check " + bad, "Error: line 1: invalid number for tempo: 'quick'\n"},
        {"check " + outer + " " + bad, "Error: in import bad.track: line 1: invalid number for tempo: 'quick'\n"},
        {"check " + songless, "Error: line 0: the entry document defines no song\n"},
        {"check " + (directory_ / "absent.track").string(),
         "Error: cannot read '" + (directory_ / "absent.track").string() + "'\n"},
    };
    for (const Case& c : cases) {
        ToolRun result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_EQ(result.err, c.error) << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
    }
}

TEST_F(ToolTest, UsageErrorsAndHelp) {
    // In order: no command, a command without files, an unknown command and an unknown option.
    // x.track is never created, so these must be rejected for their arguments and not for an
    // unreadable file.
    for (std::string arguments : {"", "check", "shuffle x.track", "check --loud x.track"}) {
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1) << arguments;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << arguments;
        EXPECT_NE(result.err.find("Usage: velorinth-music COMMAND FILE..."), std::string::npos) << arguments;
    }
    // Requested help is a success: the usage text opens standard output and the status is 0,
    // whereas a usage error puts it on standard error.
    ToolRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: velorinth-music COMMAND FILE...", 0), 0u);
}

}  // namespace
