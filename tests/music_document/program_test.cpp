// The song program: building from sources, its checks, look-ups and measures, the
// built-in banks and a realistic set of track files that import each other.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "music/track/program.hpp"

namespace velorinth::music {
namespace {

// Returns the failure message, or the marker "(built)" when the sources compile, so a case that
// wrongly succeeds fails its comparison with a readable text.
std::string build_error(const std::vector<TrackSource>& sources, const std::string& entry = "main.track") {
    auto program = SongProgram::from_sources(sources, entry);
    return program ? std::string("(built)") : program.error().message();
}

// Reports a failed build through EXPECT, because gtest's ASSERT macros return without a value and
// so fit only void functions. On failure the test goes on with an empty program, whose look-ups
// its later lines may dereference.
SongProgram build(const std::vector<TrackSource>& sources, const std::string& entry = "main.track") {
    auto program = SongProgram::from_sources(sources, entry);
    EXPECT_TRUE(program) << program.error().message();
    return program ? std::move(*program) : SongProgram{};
}

TEST(FromSources, Messages) {
    EXPECT_EQ(build_error({{"other.track", "# Songs\n## a\n"}}, "lumen1.track"),
              "entry 'lumen1.track' is not among the given sources");
    EXPECT_EQ(build_error({{"main.track", "# Sounds\n## s\nsine 1\n"}}), "line 0: the entry document defines no song");
    EXPECT_EQ(build_error({{"main.track", "@import a.track\n\n@tempo 120\n# Songs\n## a\n"}}),
              "line 3: '@tempo' outside a song block does nothing: only '@import' is a document-level directive, a "
              "song header belongs in a '## <name>' block under '# Songs'");
    EXPECT_EQ(build_error({{"main.track", "# Songs\n## a\n# Layers\nstray\n## l\nkick 0 0 1\n"}}),
              "'stray' sits before the first block of '# Layers', where nothing reads it: move it into a '## <name>' "
              "block under '# Layers'");
    // In '# Sounds' a stray line of the form 'name: ...' gets its own advice, and the word before
    // the colon becomes the suggested block name, here 'kick'. The next case has no colon and gets
    // the general wording.
    EXPECT_EQ(
        build_error({{"main.track", "# Songs\n## a\n# Sounds\nkick: sine 1 decay 0.2\n## s\nsine 1\n"}}),
        "'kick: sine 1 decay 0.2' sits before the first block of '# Sounds', where nothing reads it: the pre-0.20 "
        "one-line sound syntax was replaced by a '## kick' block, one harmonic per line and every setting as "
        "its own '@' directive");
    EXPECT_EQ(build_error({{"main.track", "# Songs\n## a\n# Sounds\njust a note\n"}}),
              "'just a note' sits before the first block of '# Sounds', where nothing reads it: move it into a "
              "'## <name>' block under '# Sounds'");
    // Two sections hold stray lines here, but one message comes back, for the section that stands
    // first in the document.
    EXPECT_EQ(build_error({{"main.track", "# Songs\nsongs go here\n## a\n# Layers\nnotes\n"}}),
              "'songs go here' sits before the first block of '# Songs', where nothing reads it: move it into a "
              "'## <name>' block under '# Songs'");
    EXPECT_EQ(build_error({{"main.track", "# Songs\n## a\n@tempo x\n"}}), "line 1: invalid number for tempo: 'x'");
}

TEST(FromSources, PreambleWordsOtherThanDirectivesAreLeftAlone) {
    // Free text ahead of the first section passes, while the '@tempo' at the same place in the
    // test above is refused. The import of x.track matches no source and does not stop the build
    // either.
    SongProgram program = build({{"main.track", "a note to myself\n@import x.track\n# Songs\n## a\n"}});
    EXPECT_EQ(program.entry, "a");
}

TEST(FromSources, ImportsResolveByFileNameAndMissingOnesAreSkipped) {
    SongProgram program = build({
        {"main.track", "@import ../shared/sounds.track\n@import absent.track\n# Songs\n## a\n@layer l\n"},
        {"sounds.track", "# Sounds\n## old\nsine 1\n"},
        {"sounds.track", "# Sounds\n## kick\nsine 1\n"},  // a later source of the same name replaces the earlier
    });
    // The import says '../shared/sounds.track' while the source is called 'sounds.track', so the
    // match is made on the last path component. Finding 'kick' but not 'old' shows that the two
    // sources of that name are not merged.
    EXPECT_TRUE(program.resolve_sound("kick"));
    EXPECT_FALSE(program.resolve_sound("old"));
    // A program built from in-memory sources has no base, unlike one made by from_document with a
    // directory.
    EXPECT_FALSE(program.base);
}

TEST(FromSources, ADocumentImportingItselfThroughGrowingPathsEndsAsACycle) {
    // Every self-import would lengthen the path: ext/main.track, ext/ext/main.track and so on. A
    // cycle check on the joined path would not see a repeat, so the check has to recognise the
    // source behind the path.
    SongProgram program = build({
        {"main.track", "@import ext/main.track as X\n# Imports\nsub/other.track\n# Songs\n## a\n"},
        {"other.track", "@import more/other.track\n@import ../main.track\n# Songs\n## b\n"},
    });
    // The entry itself arrives once more through its first self-import (its song under the
    // alias), and never again however long the path grows.
    const auto& songs = program.document.sections.songs.items;
    // Stops the test before the indexing below could read past the end. The expected order is the
    // entry's own 'a', then 'X::a', then 'b'.
    ASSERT_EQ(songs.size(), 3u);
    // The imported 'a' collides with the entry's 'a' and takes the alias as a prefix. Song 'b'
    // collides with nothing and keeps its plain name, although it also arrives below the aliased
    // import.
    EXPECT_EQ(songs[1].name, "X::a");
    EXPECT_EQ(songs[1].origin, "ext/main.track");
    EXPECT_EQ(songs[2].name, "b");
    EXPECT_EQ(songs[2].origin, "ext/sub/other.track");  // reached first through the nested import
}

TEST(FromSources, EntryMayComeFromAnImport) {
    SongProgram program = build({
        {"main.track", "@import songs.track\n# Sounds\n## s\nsine 1\n"},
        {"songs.track", "# Songs\n## first\n## second\n"},
    });
    // The entry document defines sounds but no song, so the first song of the merged document is
    // chosen. The 'defines no song' error therefore has to wait until imports are merged.
    EXPECT_EQ(program.entry, "first");
    ASSERT_TRUE(program.entry_song());
    EXPECT_EQ(program.document.sections.songs.items[0].origin, "songs.track");
}

TEST(FromDocument, KeepsTheBaseAndChoosesTheFirstSong) {
    auto document = parse_track("# Songs\n## one\n## two\n");
    ASSERT_TRUE(document);
    // The document is moved in, so it must not be read through the old variable afterwards.
    auto program = SongProgram::from_document(std::move(*document), "tracks");
    ASSERT_TRUE(program);
    EXPECT_EQ(program->entry, "one");
    EXPECT_EQ(program->base, "tracks");
}

TEST(Lookups, FindTheFirstOfEachNameOrNothing) {
    SongProgram program = build({{"main.track",
                                  "# Songs\n## a\n@jump b\n## b\n## a\n@tempo 60\n# Layers\n## l\n# Motifs\n## m\n"
                                  "# Sounds\n## s\n# Waves\n## w\n# Tunings\n## t\n# Snapshots\n## p\n# Subtitles\n"
                                  "## u\n# Reverb\n## r\n"}});
    // Two songs are called 'a'. The first sets no tempo and keeps the default of 120, the second
    // sets 60, so 120 proves that the first one is found.
    EXPECT_EQ(program.resolve_song("a")->tempo, 120.0f);
    EXPECT_TRUE(program.resolve_layer("l"));
    EXPECT_TRUE(program.resolve_motif("m"));
    EXPECT_TRUE(program.resolve_sound("s"));
    EXPECT_TRUE(program.resolve_wave("w"));
    EXPECT_TRUE(program.resolve_tuning("t"));
    EXPECT_TRUE(program.resolve_snapshot("p"));
    EXPECT_TRUE(program.resolve_subtitles("u"));
    EXPECT_TRUE(program.resolve_reverb_preset("r"));
    EXPECT_EQ(program.resolve_jump(program.resolve_song("a")->jumps[0]), program.resolve_song("b"));
    // Names are matched with their case, and every section kind has its own set of names: 'm'
    // exists as a motif, yet the layer look-up does not find it.
    EXPECT_FALSE(program.resolve_song("A"));
    EXPECT_FALSE(program.resolve_layer("m"));
}

TEST(SongLength, ExplicitLengthElseTheLatestContentEnd) {
    SongProgram program = build({{"main.track",
                                  "# Songs\n## explicit\n@length 12\n@layer missing\n## measured\n@layer notes\n"
                                  "@layer placed\n## unknown_layer\n@layer missing\n## silent\n"
                                  "# Layers\n## notes\nk 0 0 4\nk 6 0 1\n  pitch 0 0, 0.5 2, 1 2\n"
                                  "## placed\nmotif m 8 k\nmotif nowhere 30 k\nsubtrack inner 16\n"
                                  "## inner\nk 2 0 1\nmotif m 1 k\n"
                                  "# Motifs\n## m\n0 0 1\n2 0 3\n"}});
    // The written length wins before any layer is looked up, so the missing layer in this song
    // does no harm. The song 'unknown_layer' lists the same missing layer without a length and
    // cannot be measured.
    EXPECT_EQ(program.song_length("explicit"), 12.0f);
    // notes: 6 + 1, the pitch curve shaping that beat; placed: the missing motif ends at 30 + 0,
    // the subtrack at 16 + max(2 + 1, 1 + 5).
    EXPECT_EQ(program.song_length("measured"), 30.0f);
    EXPECT_EQ(program.song_length("unknown_layer"), std::nullopt);
    // A song without layers measures 0, which differs from nullopt: nullopt stands for a length
    // that cannot be worked out, as for an unknown layer or an unknown song.
    EXPECT_EQ(program.song_length("silent"), 0.0f);
    EXPECT_EQ(program.song_length("nope"), std::nullopt);
    const TrackSections& sections = program.document.sections;
    EXPECT_EQ(layer_content_end_recursive(sections, *sections.layers.find("notes")), 7.0f);
    // The note ends at 2 + 1 = 3. Motif m is 5 beats long, because its last note runs from 2 to 5,
    // and it starts at 1, which gives 6. Placed at 16 inside 'placed', this reaches 22, still
    // below the 30 of the missing motif.
    EXPECT_EQ(layer_content_end_recursive(sections, *sections.layers.find("inner")), 6.0f);
    auto layers = resolve_layers(sections, *program.resolve_song("unknown_layer"));
    ASSERT_FALSE(layers);
    EXPECT_EQ(layers.error(), "unknown layer 'missing'");
}

TEST(SongLength, CyclesAddNothingAndWideTreesStayFast) {
    std::string text = "# Songs\n## s\n@layer l0\n# Layers\n## loop\nk 0 0 1\nsubtrack loop 4\n";
    // Forty layers that each place the next one twice: two to the fortieth chains if walked one by one.
    for (int i = 0; i < 40; ++i) {
        // Both placements point to the same next layer, so a measurement has to remember the end
        // of a layer it has already worked out to finish in reasonable time.
        text += fmt::format("## l{}\nk 0 0 1\nsubtrack l{} 1\nsubtrack l{} 1\n", i, i + 1, i + 1);
    }
    text += "## l40\nk 0 0 1\n";
    SongProgram program = build({{"main.track", text}});
    // Layer l40 ends at 1 and each layer above it adds the one beat of its placement, so l0 ends
    // at 40 + 1 = 41.
    EXPECT_EQ(program.song_length("s"), 41.0f);
    // The placement that leads back adds nothing, not even its start beat: the layer ends at 1
    // with its note and not at 4. A missing motif, by contrast, does count with its start beat.
    EXPECT_EQ(layer_content_end_recursive(program.document.sections, *program.resolve_layer("loop")), 1.0f);
    // The check covers layers that no song uses, since song 's' reaches l0 to l40 but not 'loop'.
    EXPECT_EQ(program.cyclic_subtracks(), std::vector<std::string>{"loop"});
}

// 60,000 layers each placing the next one beat in: a call per level once overflowed
// the stack, and a look-up that walks every layer per placement took minutes.
TEST(SongLength, AChainOfSubtracksAsDeepAsTheDocumentIsMeasuredWithoutRecursion) {
    constexpr int DEPTH = 60'000;
    std::string text = "# Songs\n## s\n@layer l0\n# Layers\n";
    for (int i = 0; i < DEPTH; ++i)
        text += fmt::format("## l{}\nsubtrack l{} 1\n", i, i + 1);
    text += fmt::format("## l{}\nk 0 0 2\n", DEPTH);
    SongProgram program = build({{"main.track", text}});
    // The last layer starts at beat 60,000 and its note lasts 2 beats. The sum is a whole number
    // far below 2^24, so float holds it exactly and plain equality works.
    EXPECT_EQ(program.song_length("s"), static_cast<float>(DEPTH + 2));
    EXPECT_TRUE(program.cyclic_subtracks().empty());
}

TEST(CyclicSubtracks, ReportsEveryLayerOnAChainBackToItselfOnce) {
    SongProgram program = build({{"main.track",
                                  "# Songs\n## s\n# Layers\n## b\nsubtrack a 0\n## a\nsubtrack b 0\nsubtrack b 4\n"
                                  "## self\nsubtrack self 0\n## leaf\nsubtrack a 0\nsubtrack ghost 0\n## tail\n"
                                  "subtrack leaf 0\n"}});
    // 'leaf' and 'tail' lead into the cycle, but nothing leads back to them, so they are not
    // reported, and the missing 'ghost' is ignored. Although 'a' places 'b' twice, both names
    // appear once, with 'a' ahead of 'b' despite the written order.
    EXPECT_EQ(program.cyclic_subtracks(), (std::vector<std::string>{"a", "b", "self"}));
    // Placing one layer twice is a repeat and not a cycle, so a walk must not mistake a layer it
    // has finished for one it is still inside.
    SongProgram acyclic = build({{"main.track", "# Songs\n## s\n# Layers\n## a\nsubtrack b 0\nsubtrack b 2\n## b\n"}});
    EXPECT_TRUE(acyclic.cyclic_subtracks().empty());
}

TEST(CyclicSubtracks, AShadowedDuplicateThatLeadsBackIsReported) {
    SongProgram program =
        build({{"main.track", "# Songs\n## s\n# Layers\n## x\n## y\nsubtrack x 0\n## x\nsubtrack y 0\n"}});
    // A look-up of 'x' finds the first, empty block, so 'y' leads nowhere. The second 'x' places
    // 'y', which places the name 'x' again, and this is found because the check visits the blocks
    // themselves and not just what look-ups return.
    EXPECT_EQ(program.cyclic_subtracks(), std::vector<std::string>{"x"});
}

TEST(Unresolved, JumpTargetsAndMarkers) {
    SongProgram program = build({{"main.track",
                                  "# Songs\n## a\n@marker 4 drop\n@jump b\n@jump ghost\n@jump-at drop b\n"
                                  "@jump-at 8 phantom\n@jump-at missing b\n@jump-at missing ghost\n## b\n"
                                  "@jump-at drop a\n"}});
    // 'ghost' is the target of two jumps and is listed once. 'phantom' is reported although its
    // jump starts at a plain beat, since the target is checked apart from the position.
    EXPECT_EQ(program.unresolved_jump_targets(), (std::vector<std::string>{"ghost", "phantom"}));
    // Markers belong to their own song: 'drop' exists in 'a' but does not count for the jump in
    // 'b'. Beat 8 needs no marker, and the two uses of 'missing' give one entry.
    EXPECT_EQ(program.unresolved_jump_markers(),
              (std::vector<std::pair<std::string, std::string>>{{"a", "missing"}, {"b", "drop"}}));
}

TEST(SongPosition, NumbersAreBeatsAndNamesAreMarkers) {
    std::vector<Marker> markers{{"drop", 16.0f}, {"drop", 32.0f}, {"end", 64.0f}};
    EXPECT_EQ(beat_in(SongPosition::from_text("8.5"), markers), 8.5f);
    // With two markers of one name the first in the list wins, 16 and not 32. The song parser
    // refuses such duplicates, so this list is built by hand.
    EXPECT_EQ(beat_in(SongPosition::from_text("drop"), markers), 16.0f);
    EXPECT_EQ(beat_in(SongPosition::from_text("bridge"), markers), std::nullopt);
    EXPECT_TRUE(SongPosition::from_text("-2").is_beat());
    // The whole text has to read as a number to be a beat; a leading digit is not enough, so
    // '8bars' is a marker name.
    EXPECT_FALSE(SongPosition::from_text("8bars").is_beat());
}

TEST(StandardBanks, EachIsARealDocumentOfADozenSounds) {
    for (std::string_view name : {"std:drums", "std:chiptune", "std:japanese", "std:orchestral", "std:electronic"}) {
        auto text = std_source(name);
        // The result has two levels. The outer one is empty for an unknown 'std:' name, which is
        // an error, and the inner one for a name without that prefix, so both are checked before
        // the text is read.
        ASSERT_TRUE(text && *text) << name;
        auto document = parse_track(**text, true);
        ASSERT_TRUE(document) << name << ": " << document.error().message();
        EXPECT_TRUE(document->meta.title) << name;
        EXPECT_TRUE(document->meta.description) << name;
        EXPECT_EQ(document->meta.tags.size(), 1u) << name;
        EXPECT_GE(document->sections.sounds.items.size(), 10u) << name;
        EXPECT_LE(document->sections.sounds.items.size(), 16u) << name;
        EXPECT_TRUE(document->sections.sounds.preamble.empty()) << name;
        for (const auto& sound : document->sections.sounds.items) {
            // A sound with neither harmonics nor noise would have nothing to play, so a bank entry
            // must have at least one of them.
            EXPECT_TRUE(!sound.value.harmonics.empty() || sound.value.noise > 0.0f) << name << " " << sound.name;
        }
    }
    EXPECT_EQ(std_source("std:instruments").value().value(),
              "@import std:orchestral\n@import std:chiptune\n@import std:drums\n@import std:electronic\n"
              "@import std:japanese\n");
    EXPECT_EQ(std_source("drums.track"), std::nullopt);
    EXPECT_EQ(std_source("std:banjo").error().message(), "unknown std import (enable the 'std-instruments' feature)");
}

TEST(StandardBanks, InstrumentsMergesAllFiveFamilies) {
    SongProgram program = build({{"main.track", "@import std:instruments\n# Songs\n## a\n"}});
    std::size_t total = 0;
    for (std::string_view name : {"std:drums", "std:chiptune", "std:japanese", "std:orchestral", "std:electronic"}) {
        total += parse_track(*std_source(name).value())->sections.sounds.items.size();
    }
    EXPECT_EQ(program.document.sections.sounds.items.size(), total);  // the families share no sound name
    // Sounds follow the order of the import lines in std:instruments, where orchestral comes
    // first, and the origin names the bank that defines the sound rather than the document that
    // gathered it.
    EXPECT_EQ(program.document.sections.sounds.items[0].origin, "std:orchestral");
    // A missing track file is skipped, but an unknown 'std:' import stops the build, and the
    // message says which import failed.
    EXPECT_EQ(build_error({{"main.track", "@import std:strings\n# Songs\n## a\n"}}),
              "in import std:strings: unknown std import (enable the 'std-instruments' feature)");
}

// A small game-like track set: a palette shared by two songs, one of which pulls in a
// second palette under an alias and places its motifs and layers.
TEST(TrackSet, ImportsAliasesAndRenamedReferencesWorkTogether) {
    std::vector<TrackSource> sources = {
        {"lumen1.track",
         "@import palette.track\n@import rival.track as R\n\n# Meta\ntitle Lumen, phase one\n\n# Songs\n"
         "## lumen1\n@tempo 132\n@length 32\n@param phase 0\n@layer lead\n@layer bass\n@layer R::lead\n"
         "@jump lumen2 if phase >= 1\n@jump lumen1\n\n# Layers\n## lead\n@volume 0.8\n@effect echo 0.23 0.35 0.25\n"
         "pluck 0 12 1\n  volume 0 0, 0.35 1, 1 0.85\nmotif rise 4 pluck transpose 7\n## bass\n@loop 8\nbass 0 -24 "
         "2\n"},
        {"lumen2.track",
         "@import palette.track\n# Songs\n## lumen2\n@tempo 140\n@layer lead\n# Layers\n## lead\n"
         "pluck 0 0 1\n"},
        {"palette.track",
         "# Sounds\n## pluck\ntriangle 0.7\nsine@2 0.3\n@attack 0.005\n@decay 0.4 ease-out\n@release 0.1\n"
         "## bass\nsaw 0.6\nsub 0.4\n@distortion 0.2\n# Motifs\n## rise\n0 0 0.5\n0.5 2 0.5\n1 4 1\n"},
        {"rival.track",
         "@import palette.track\n# Songs\n## lumen1\n@layer lead\n# Layers\n## lead\npluck 0 0 8\nmotif rise 0 pluck\n"
         "subtrack lead 8\n# Sounds\n## pluck\nsaw 1\n# Motifs\n## rise\n0 0 16\n"},
    };
    // The entry takes the palette twice, directly and through the rival. The counts below show it
    // merged once: three sounds are the palette's pluck and bass plus R::pluck, and two motifs are
    // rise and R::rise.
    SongProgram program = build(sources, "lumen1.track");
    EXPECT_EQ(program.entry, "lumen1");
    EXPECT_EQ(program.document.meta.title, "Lumen, phase one");
    const TrackSections& sections = program.document.sections;
    // The rival's song, layer, sound and motif all collided and arrive under the alias.
    EXPECT_TRUE(program.resolve_song("R::lumen1"));
    const Layer& rival = *program.resolve_layer("R::lead");
    // The rival defines its own 'pluck' and 'rise', so references inside its layer must follow the
    // renaming. Left as they were, they would find the palette's versions of the same names.
    EXPECT_EQ(rival.notes[0].sound, "R::pluck");
    EXPECT_EQ(rival.motif_instances[0].motif, "R::rise");
    EXPECT_EQ(rival.motif_instances[0].sound, "R::pluck");
    EXPECT_EQ(rival.subtrack_instances[0].layer, "R::lead");
    EXPECT_EQ(program.resolve_song("R::lumen1")->layers, std::vector<std::string>{"R::lead"});
    EXPECT_EQ(program.resolve_sound("R::pluck")->harmonics[0].wave, "saw");
    EXPECT_EQ(program.resolve_sound("pluck")->harmonics[0].wave, "triangle");
    // lumen2 is not imported by the entry: its jump target stays unresolved.
    EXPECT_EQ(program.unresolved_jump_targets(), std::vector<std::string>{"lumen2"});
    // The rival's layer places itself, and since that reference was renamed with the layer, the
    // cycle survives under the new name.
    EXPECT_EQ(program.cyclic_subtracks(), std::vector<std::string>{"R::lead"});
    EXPECT_EQ(program.song_length("lumen1"), 32.0f);
    // The rival's own rise lasts 16 beats from beat 0, beyond the note that ends at 8, and the
    // self-placement adds nothing. With the palette's rise, which ends at beat 2, the result would
    // be 8.
    EXPECT_EQ(program.song_length("R::lumen1"), 16.0f);
    EXPECT_EQ(sections.songs.items.size(), 2u);
    EXPECT_EQ(sections.sounds.items.size(), 3u);
    EXPECT_EQ(sections.motifs.items.size(), 2u);
    EXPECT_EQ(sections.layers.items.size(), 3u);
    EXPECT_EQ(program.resolve_layer("lead")->notes[0].volume_curve.size(), 3u);

    SongProgram second = build(sources, "lumen2.track");
    EXPECT_EQ(second.entry, "lumen2");
    // Imports bring in whole documents, so 'bass' is present although no layer of this song plays
    // it.
    EXPECT_TRUE(second.resolve_sound("bass"));
}

}  // namespace
}  // namespace velorinth::music
