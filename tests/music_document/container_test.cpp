// The sectioned container: splitting, header levels, meta, imports and merging.
#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "music/document/document.hpp"
#include "music/track/track_sections.hpp"

namespace velorinth::music {
namespace {

// Puts small track texts through the container layer: splitting into blocks by header level,
// parsing sections and meta, reading import lines, and merging imported documents into the
// importer. error_of() reduces a parse to its message or "(parsed)", so a table row can expect a
// single string. For the merge tests, load() parses a text and then resolves its imports through a
// MapLoader, which serves documents from memory and records the paths it was asked for, so both
// the merged result and the order of loading can be checked.
std::string error_of(std::string_view text, bool strict = false) {
    auto document = parse_track(text, strict);
    if (document) return "(parsed)";
    return document.error().message();
}

TEST(SplitDocument, KeepsPreambleBlocksAndNestedInstancesWithTrueLineNumbers) {
    auto split = split_document(
        "@import x\r\n"
        "# Songs\r\n"
        "body\n"
        "## one\n"
        "\n"
        "\n"
        "a\n"
        "\n"
        "b\n"
        "\n"
        "### deep\n"
        "c\n"
        "## two\n"
        "last");
    ASSERT_TRUE(split);
    // The first two lines end in "\r\n", and neither this line nor the block name below keeps the
    // carriage return.
    ASSERT_EQ(split->preamble, std::vector<std::string>{"@import x"});
    ASSERT_EQ(split->blocks.size(), 1u);
    const Block& block = split->blocks[0];
    EXPECT_EQ(block.name, "Songs");
    EXPECT_EQ(block.lines, std::vector<std::string>{"body"});
    EXPECT_EQ(block.first_line, 3u);
    EXPECT_EQ(block.first_subheader_line, 4u);
    ASSERT_EQ(block.instances.size(), 2u);
    const Instance& one = block.instances[0];
    EXPECT_EQ(one.name, "one");
    EXPECT_EQ(one.lines, (std::vector<std::string>{"a", "", "b"}));  // interior blank kept, edges trimmed
    EXPECT_EQ(one.first_line, 7u);
    ASSERT_EQ(one.instances.size(), 1u);
    EXPECT_EQ(one.instances[0].name, "deep");
    EXPECT_EQ(one.instances[0].lines, std::vector<std::string>{"c"});
    EXPECT_EQ(block.instances[1].lines, std::vector<std::string>{"last"});  // last line without "\n"
}

TEST(SplitDocument, HeaderNamesNeedNoBlankAndAreTrimmedOfUnicodeSpace) {
    // The bytes C2 A0 are a no-break space and E3 80 80 an ideographic space; both are trimmed
    // like ordinary blanks. A lone "#" still opens a block, with an empty name.
    auto split = split_document("#Songs\n##\xC2\xA0 name \xE3\x80\x80\n#\n");
    ASSERT_TRUE(split);
    ASSERT_EQ(split->blocks.size(), 2u);
    EXPECT_EQ(split->blocks[0].name, "Songs");
    EXPECT_EQ(split->blocks[0].instances[0].name, "name");
    EXPECT_EQ(split->blocks[1].name, "");
}

TEST(SplitDocument, RefusesSkippedLevels) {
    // The first text goes from level 1 to 3, the second starts at level 2, and the third goes from
    // 2 to 4.
    for (std::string_view text : {"# A\n### deep\n", "## orphan\n", "# A\n## b\n#### d\n"}) {
        auto split = split_document(text);
        ASSERT_FALSE(split) << text;
        EXPECT_EQ(split.error().message(), "subheader without an enclosing header");
    }
    // Only the way down is limited to one level at a time. The way up may skip levels, as from
    // "#### f" to "# G".
    EXPECT_TRUE(split_document("# A\n## b\n### c\n## d\n### e\n#### f\n# G\n## h\n"));
}

TEST(Parser, KeepsThePathOfOpenHeaders) {
    Parser parser;
    EXPECT_TRUE(parser.accept(1, "a"));
    EXPECT_TRUE(parser.accept(2, "b"));
    EXPECT_TRUE(parser.accept(3, "c"));
    // A header of level 2 first cuts the path back to one entry, which drops "b" and "c", and then
    // adds its own name.
    EXPECT_TRUE(parser.accept(2, "d"));
    EXPECT_EQ(parser.path, (std::vector<std::string>{"a", "d"}));
    // The path holds two names here, so level 3 is the deepest that may follow.
    EXPECT_FALSE(parser.accept(4, "x"));
}

// Layers name both numbers; songs and reverb presets count within the body, from its
// first line after the blank ones, as a composer reading the block counts.
TEST(Parse, ErrorLinesCountPastTrimmedBlankLines) {
    EXPECT_EQ(error_of("# Layers\n## l\n\n@volume 1\nx 0\n"), "line 5: line 2: note needs pitch");
    EXPECT_EQ(error_of("# Songs\n## s\n\n\n@tempo 100\n@length 8\n@bogus\n"),
              "line 3: unknown global directive 'bogus'");
    // The count starts anew for each song, so the empty song before this one adds nothing.
    EXPECT_EQ(error_of("# Songs\n## a\n## s\n\n\n@tempo 100\n@bogus\n"), "line 2: unknown global directive 'bogus'");
    EXPECT_EQ(error_of("# Reverb\n## r\n\n\nmix 0.5\nsize 1\n"), "line 2: unknown reverb key 'size'");
    // Other kinds keep the document's line number.
    EXPECT_EQ(error_of("# Sounds\n## s\n\nsine 1\n@wobble 1\n"), "line 5: unknown sound directive 'wobble'");
}

TEST(Parse, BlocksOfTheSameKindAccumulateAndDuplicatesAreKept) {
    auto document = parse_track("# Songs\n## a\n# Sounds\n## s\nsine 1\n# Songs\n## b\n## a\n@tempo 90\n");
    ASSERT_TRUE(document);
    const auto& songs = document->sections.songs.items;
    // The "# Sounds" block in between does not end the collection: both "# Songs" blocks feed one
    // list, in document order, and the second "a" stays in it.
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0].name, "a");
    EXPECT_EQ(songs[1].name, "b");
    // The first "a" sets no tempo and has the default of 120. The second sets 90, which would show
    // here if the last of a name won.
    EXPECT_EQ(document->sections.songs.find("a")->tempo, 120.0f);  // the first of a name wins look-ups
    // An empty origin marks an item written in this document rather than imported.
    EXPECT_FALSE(songs[0].origin);
}

TEST(Parse, UnknownBlocksSurviveWithNameLinesAndSubBlocks) {
    auto document = parse_track("# Notes to self\nremember\n## todo\nmix\n# songs\n## lower case is no kind\n");
    ASSERT_TRUE(document);
    // Kinds are matched with their case, so "# songs" is kept here as an unknown block and does
    // not become a song section.
    ASSERT_EQ(document->others.size(), 2u);
    EXPECT_EQ(document->others[0].name, "Notes to self");
    EXPECT_EQ(document->others[0].lines, std::vector<std::string>{"remember"});
    EXPECT_EQ(document->others[0].instances[0].name, "todo");
    EXPECT_EQ(document->others[1].name, "songs");
}

TEST(Parse, SectionPreambleLinesAreKept) {
    auto document = parse_track("# Sounds\nkick: sine 1\n## s\nsine 1\n");
    ASSERT_TRUE(document);
    // Text between the section header and its first "##" is stored as it stands and not read as a
    // sound.
    EXPECT_EQ(document->sections.sounds.preamble, std::vector<std::string>{"kick: sine 1"});
}

TEST(Meta, ReadsBothDirectiveFormsAndSubBlocks) {
    auto document = parse_track(
        "# Meta\n@title First\ntitle  The Title\n@author Ann\n## Description\nline one\nline two\n## Tags\nfast\n"
        "dark\n");
    ASSERT_TRUE(document);
    // A known directive may be written without the "@", and any run of blanks may separate it from
    // its value. The later title replaces the earlier one.
    EXPECT_EQ(document->meta.title, "The Title");
    EXPECT_EQ(document->meta.author, "Ann");
    EXPECT_EQ(document->meta.description, "line one\nline two");
    EXPECT_EQ(document->meta.tags, (std::vector<std::string>{"fast", "dark"}));
}

TEST(Meta, ALaterMetaBlockReplacesTheWholeEarlierOne) {
    auto document = parse_track("# Meta\n@title A\n@author B\n# Meta\n@title C\n");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->meta.title, "C");
    // Nothing is merged field by field: the second block names no author, so the first block's
    // author is gone.
    EXPECT_FALSE(document->meta.author);
}

TEST(Meta, Messages) {
    struct Case {
        std::string_view body;
        std::string_view message;
    };
    // A missing value is noticed before an unknown name, so a bare "@bogus" is told it needs a
    // value, while "@version 3" is called unknown. Without the "@" only known names count as
    // directives, which is why "subtitle Something" gets the general message.
    const Case cases[] = {
        {"@title", "meta '@title' needs a value"},
        {"@author   ", "meta '@author' needs a value"},
        {"@bogus", "meta '@bogus' needs a value"},
        {"title", "meta 'title' needs a value"},
        {"@version 3", "unknown meta directive '@version'"},
        {"subtitle Something", "expected a '@directive value' line, got 'subtitle Something'"},
        {"## Credits\nme", "unknown meta subsection '## Credits'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(std::string("# Meta\n") + std::string(c.body) + "\n"), c.message) << c.body;
    }
}

TEST(Imports, PreambleFormNeverFails) {
    // Lines are dropped when they have no path, no blank after "@import", or a blank in front of
    // it. In those that remain, an "as" without a name gives no alias, the last of several aliases
    // wins, and unknown words are ignored.
    auto imports = parse_imports({"@import a.track as A refresh", "@import", "@import   ", "@importb.track",
                                  " @import c.track", "@import d.track as", "@import e.track as X as Y junk"});
    ASSERT_EQ(imports.size(), 3u);
    EXPECT_EQ(imports[0], (Import{"a.track", "A", true}));
    EXPECT_EQ(imports[1], (Import{"d.track", std::nullopt, false}));
    EXPECT_EQ(imports[2], (Import{"e.track", "Y", false}));
}

TEST(Imports, BlockFormReadsLinesInOrderAfterThePreamble) {
    auto document = parse_track("@import first.track\n# Imports\n\nsecond.track as S\nthird.track refresh\n");
    ASSERT_TRUE(document);
    // "# Imports" is not a section kind, so the parser leaves it among the other blocks.
    // imports_of() puts both sources together, preamble lines first.
    auto imports = imports_of(document->preamble, document->others);
    ASSERT_EQ(imports.size(), 3u);
    EXPECT_EQ(imports[0].path, "first.track");
    EXPECT_EQ(imports[1], (Import{"second.track", "S", false}));
    EXPECT_EQ(imports[2], (Import{"third.track", std::nullopt, true}));
}

TEST(Imports, BlockFormMessages) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"# Imports\na.track\n\nb.track sideways\n",
         "line 4: unknown token 'sideways' in import line 'b.track sideways'"},
        {"# Imports\n  a.track as  \n", "line 2: 'as' needs an alias after it in import line 'a.track as'"},
        {"# Imports\na.track as A as B\n", "line 2: 'as' given twice in import line 'a.track as A as B'"},
        {"# Imports\na.track refresh refresh\n",
         "line 2: 'refresh' given twice in import line 'a.track refresh refresh'"},
        {"# Imports\na.track\n## more\nb.track\n",
         "line 3: '# Imports' takes no '## more' block, only 'path [as Alias] [refresh]' lines"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(Strict, RejectsTheFirstStrayPreambleLine) {
    // Blank lines and imports are allowed outside sections even in strict mode. The first other
    // line is reported, trimmed, and the later "more" is not mentioned.
    EXPECT_EQ(error_of("\n@import a.track\n  stray words  \nmore\n# Songs\n", true),
              "line outside any section: stray words");
    EXPECT_EQ(error_of("stray\n# Songs\n", false), "(parsed)");
}

TEST(ResolveImportPath, SchemesAbsolutePathsUrlsAndJoins) {
    struct Case {
        std::optional<std::string> base;
        std::string path;
        ResolvedPath expected;
    };
    // A path with a scheme or a leading slash ignores the base. Otherwise the two are joined with
    // exactly one slash, whatever number the base ends with. The flag in the result is true in the
    // https rows and follows the joined path, so a relative import below a web base is a web path
    // too. "x/y:z" is joined because its colon comes after a slash.
    const Case cases[] = {
        {"dir", "std:drums", {"std:drums", false}},
        {"dir", "https://host/a.track", {"https://host/a.track", true}},
        {"dir", "/abs/a.track", {"/abs/a.track", false}},
        {std::nullopt, "a.track", {"a.track", false}},
        {"https://host/songs///", "a.track", {"https://host/songs/a.track", true}},
        {"dir/sub", "a.track", {"dir/sub/a.track", false}},
        {"dir", "x/y:z", {"dir/x/y:z", false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_import_path(c.base, c.path), c.expected) << c.path;
    EXPECT_TRUE(has_scheme("a:b/c"));
    // The colon makes a scheme only if no slash comes before it.
    EXPECT_FALSE(has_scheme("a/b:c"));
    EXPECT_TRUE(is_url("file:///x"));
    // The ".." in a URL is not collapsed, so two spellings of one address count as two documents.
    EXPECT_EQ(cache_key({"https://h/x/../y", true}), "https://h/x/../y");
    // A file that does not exist keeps its path as the key.
    EXPECT_EQ(cache_key({"no/such/file.track", false}), "no/such/file.track");
}

// A loader over an in-memory map that records what it was asked for.
struct MapLoader {
    std::map<std::string, std::string> files;
    std::vector<std::string> asked;
    // The returned function holds a pointer to this object, which must therefore stay in place and
    // outlive it.
    Loader loader() {
        return [this](const std::string& path, bool) -> std::optional<std::string> {
            // Recorded before the look-up, so paths that are not found appear in the list too.
            asked.push_back(path);
            auto found = files.find(path);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
    }
};

// Imports are merged into the parsed document in place, and a failure of either step is returned
// as the same error type. The second false leaves imported documents in lenient mode.
std::expected<TrackDocument, ParseError> load(std::string_view text, MapLoader& files,
                                              std::optional<std::string> base = std::nullopt) {
    auto document = parse_track(text);
    if (!document) return std::unexpected(document.error());
    if (auto resolved = resolve_track_imports(*document, base, false, false, files.loader()); !resolved) {
        return std::unexpected(resolved.error());
    }
    return document;
}

TEST(ImportMerge, FirstWinsOriginsAndNestedBaseDirectories) {
    MapLoader files;
    files.files["lib/a.track"] = "@import b.track\n# Sounds\n## s\nsine 1\n## t\nsaw 1\n";
    files.files["lib/b.track"] = "# Sounds\n## t\ntri 1\n## u\nsub 1\n";
    auto document = load("@import lib/a.track\n# Sounds\n## s\nsaw 2\n", files);
    ASSERT_TRUE(document) << document.error().message();
    const auto& sounds = document->sections.sounds.items;
    // Own items go in before those of imports, level by level. The importer brings "s";
    // lib/a.track loses its "s" to it and adds "t"; lib/b.track loses its "t" and adds only "u".
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(sounds[0].name, "s");
    EXPECT_EQ(sounds[0].value.harmonics[0].wave, "saw");  // the importer's own wins
    EXPECT_FALSE(sounds[0].origin);
    EXPECT_EQ(sounds[1].name, "t");
    EXPECT_EQ(sounds[1].value.harmonics[0].wave, "saw");  // the earlier import wins
    EXPECT_EQ(sounds[1].origin, "lib/a.track");
    EXPECT_EQ(sounds[2].origin, "lib/b.track");
    // The inner import says "b.track" but is asked for as "lib/b.track": it resolves against the
    // directory of the document that contains it.
    EXPECT_EQ(files.asked, (std::vector<std::string>{"lib/a.track", "lib/b.track"}));
}

TEST(ImportMerge, CyclesAndRepeatsMergeOnceWithoutError) {
    MapLoader files;
    files.files["a.track"] = "@import b.track\n# Sounds\n## from_a\nsine 1\n";
    // This document imports both its own importer and itself, so loading ends only because
    // documents already taken in are skipped.
    files.files["b.track"] = "@import a.track\n@import b.track\n# Sounds\n## from_b\nsine 1\n";
    auto document = load("@import a.track\n@import a.track\n@import b.track\n", files);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->sections.sounds.items.size(), 2u);
    // The top document names a.track twice and also names b.track, yet each is requested once.
    EXPECT_EQ(files.asked, (std::vector<std::string>{"a.track", "b.track"}));
}

TEST(ImportMerge, MissingImportsAreSkippedSilently) {
    MapLoader files;
    // The loader has no such file and returns nothing, which counts as an import to skip and not
    // as an error.
    auto document = load("@import nowhere.track\n# Songs\n## a\n", files);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->sections.songs.items.size(), 1u);
}

TEST(ImportMerge, AliasQualifiesCollisionsAndRenamesReferencesPerKind) {
    MapLoader files;
    // The references cover a layer, songs, a motif, a sound, a wave and a tuning. Only names that
    // the importer also uses within the same kind are to change.
    files.files["other.track"] =
        "# Songs\n## intro\n@layer drums\n@jump intro\n@jump-at 4 outro via sound hit\n## outro\n@jump intro via riff\n"
        "# Layers\n## drums\nhit 0 0 1\nmotif riff 0 hit tuning odd\nsubtrack drums 4\n"
        "# Motifs\n## riff\n0 0 1\n# Sounds\n## hit\nwave shape 1\n# Waves\n## shape\n0 0\n1 1\n"
        "# Tunings\n## odd\n1\n";
    auto document = load(
        "@import other.track as O\n# Songs\n## intro\n# Sounds\n## hit\nsine 1\n# Motifs\n## riff\n0 0 1\n"
        "# Waves\n## shape\n0 1\n# Tunings\n## odd\nequal 5\n",
        files);
    ASSERT_TRUE(document) << document.error().message();
    const TrackSections& sections = document->sections;
    ASSERT_EQ(sections.songs.items.size(), 3u);
    EXPECT_EQ(sections.songs.items[1].name, "O::intro");
    EXPECT_EQ(sections.songs.items[2].name, "outro");  // no collision, no rename
    const Song& intro = sections.songs.items[1].value;
    EXPECT_EQ(intro.layers, std::vector<std::string>{"drums"});  // the layer did not collide
    // Inside the imported file "intro" means that file's own song, so the jump has to follow the
    // new name; left alone it would lead to the importer's "intro".
    EXPECT_EQ(intro.jumps[0].target, "O::intro");
    EXPECT_EQ(intro.jump_ats[0].jump.target, "outro");
    // The word "sound" makes this a sound, so it follows the renaming of sounds. A "via" without
    // it, as in "via riff", names a motif.
    EXPECT_EQ(intro.jump_ats[0].jump.via->name, "O::hit");
    EXPECT_EQ(sections.songs.items[2].value.jumps[0].target, "O::intro");
    EXPECT_EQ(sections.songs.items[2].value.jumps[0].via->name, "O::riff");
    const Layer& drums = *sections.layers.find("drums");
    EXPECT_EQ(drums.notes[0].sound, "O::hit");
    EXPECT_EQ(drums.motif_instances[0].motif, "O::riff");
    EXPECT_EQ(drums.motif_instances[0].sound, "O::hit");
    EXPECT_EQ(drums.motif_instances[0].tuning, "O::odd");
    EXPECT_EQ(drums.subtrack_instances[0].layer, "drums");
    // A renamed item has its own references adjusted as well: the wave "shape" collided, so the
    // sound now names "O::shape".
    EXPECT_EQ(sections.sounds.find("O::hit")->harmonics[0].wave, "O::shape");
    EXPECT_TRUE(sections.tunings.find("O::odd"));
}

TEST(ImportMerge, WithoutAliasACollidingItemIsDropped) {
    MapLoader files;
    files.files["other.track"] = "# Songs\n## intro\n@tempo 90\n## extra\n";
    auto document = load("@import other.track\n# Songs\n## intro\n", files);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->sections.songs.items.size(), 2u);
    // The importer's song has the default tempo; 90 would mean that the imported one had replaced
    // it.
    EXPECT_EQ(document->sections.songs.items[0].value.tempo, 120.0f);
    EXPECT_EQ(document->sections.songs.items[1].name, "extra");
}

TEST(ImportMerge, NestedErrorsReadAsAChain) {
    MapLoader files;
    files.files["b.track"] = "@import c.track\n";
    files.files["c.track"] = "# Songs\n## x\n@tempo fast\n";
    auto document = load("@import b.track\n", files);
    ASSERT_FALSE(document);
    // Every import on the way adds its own prefix, outermost first. The final line number counts
    // within the song's body, where "@tempo fast" is the first line, although it is the third line
    // of c.track.
    EXPECT_EQ(document.error().message(),
              "in import b.track: in import c.track: line 1: invalid number for tempo: 'fast'");
    EXPECT_EQ(document.error().imports, (std::vector<std::string>{"b.track", "c.track"}));
}

// Each document importing the next, far deeper than a call per level would allow
// (about 6,250 levels once overflowed the stack): merged depth first, in order, and an
// error at the bottom still reads as the whole chain.
TEST(ImportMerge, AChainAsLongAsTheSourceSetLoadsWithoutRecursion) {
    constexpr int DEPTH = 10'000;
    MapLoader files;
    // Each document imports the next one and then a side file. Of the side files only side1.track
    // exists, so the others are requested and skipped.
    for (int i = 1; i < DEPTH; ++i)
        files.files[fmt::format("d{}.track", i)] = fmt::format("@import d{}.track\n@import side{}.track\n", i + 1, i);
    files.files[fmt::format("d{}.track", DEPTH)] = "# Sounds\n## deepest\nsine 1\n";
    // Uses the same sound name with another wave, so the wave that survives tells which of the two
    // was merged first.
    files.files["side1.track"] = "# Sounds\n## deepest\nsaw 1\n";
    auto document = load("@import d1.track\n", files);
    ASSERT_TRUE(document) << document.error().message();
    // d2's own chain is merged before d1's second import, so the deepest document wins.
    ASSERT_EQ(document->sections.sounds.items.size(), 1u);
    EXPECT_EQ(document->sections.sounds.items[0].value.harmonics[0].wave, "sine");
    // That is 10,000 chain documents and 9,999 side files, 19,999 requests, because the last
    // document imports nothing.
    EXPECT_EQ(files.asked.size(), 2u * DEPTH - 1);

    // Only the deepest document is replaced, so the error has to travel up through all the levels.
    files.files[fmt::format("d{}.track", DEPTH)] = "# Songs\n## x\n@tempo fast\n";
    files.asked.clear();
    auto failed = load("@import d1.track\n", files);
    ASSERT_FALSE(failed);
    // The error lists one import per level, from the outermost to the one that failed.
    ASSERT_EQ(failed.error().imports.size(), static_cast<std::size_t>(DEPTH));
    EXPECT_EQ(failed.error().imports.front(), "d1.track");
    EXPECT_EQ(failed.error().imports.back(), fmt::format("d{}.track", DEPTH));
    EXPECT_TRUE(failed.error().message().ends_with("in import d10000.track: line 1: invalid number for tempo: 'fast'"));
}

TEST(ImportMerge, StrictnessReachesImportedDocuments) {
    MapLoader files;
    files.files["b.track"] = "stray\n";
    // Parsed leniently on purpose: strictness is given only to the resolving step, so the error
    // can come only from the imported document.
    auto document = parse_track("@import b.track\n");
    ASSERT_TRUE(document);
    auto resolved = resolve_track_imports(*document, std::nullopt, false, true, files.loader());
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message(), "in import b.track: line outside any section: stray");
}

TEST(ImportMerge, StandardBanksComeBeforeTheLoader) {
    MapLoader files;
    // Offers a document under the bank's own name, which would show up as "impostor" if the loader
    // were consulted.
    files.files["std:drums"] = "# Sounds\n## impostor\nsine 1\n";
    auto document = load("@import std:drums\n", files);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->sections.sounds.find("kick"));
    EXPECT_FALSE(document->sections.sounds.find("impostor"));
    EXPECT_TRUE(files.asked.empty());

    // An unknown bank is an error, whereas an ordinary file that is not found is skipped.
    auto unknown = load("@import std:banjo\n", files);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(),
              "in import std:banjo: unknown std import (enable the 'std-instruments' feature)");
}

TEST(ImportMerge, RelativeImportsResolveAgainstTheBaseDirectory) {
    MapLoader files;
    files.files["songs/a.track"] = "# Songs\n## a\n";
    auto document = load("@import a.track\n", files, "songs");
    ASSERT_TRUE(document);
    // The origin records the resolved path, not the "a.track" written in the import.
    EXPECT_EQ(document->sections.songs.items[0].origin, "songs/a.track");
}

}  // namespace
}  // namespace velorinth::music
