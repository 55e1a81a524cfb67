// Manual pages from declarations: roff escaping, and the page's parts for one program with
// options and for one with commands.
#include <gtest/gtest.h>

#include "options/manual.hpp"

namespace velorinth::options {
namespace {

// Text is escaped by position. A dash that starts a word or follows an equals sign becomes a roff
// minus, while the one in bullet-dodging stays. A word that starts with a dash, even behind a
// parenthesis, also gets the mark that forbids hyphenation.
TEST(RoffEscape, KeepsTextFromReadingAsRoff) {
    struct Case {
        std::string_view text;
        std::string_view roff;
    };
    // A dot or quote is dangerous only at the start of a line, where roff reads a request, so the
    // zero-width mark is put there, also after a newline, and not in mid-line. Characters beyond
    // ASCII become code points of at least four hex digits, as in u00E9, and an invalid byte
    // becomes a question mark.
    const Case cases[] = {
        {"plain words", "plain words"},
        {"--song NAME", "\\%\\-\\-song NAME"},
        {"-h or (--help)", "\\%\\-h or \\%(\\-\\-help)"},
        {"-1000..1000", "\\%\\-1000..1000"},
        {"bullet-dodging game", "bullet-dodging game"},
        {"--set=PARAM=-1", "\\%\\-\\-set=PARAM=\\-1"},
        {"a\\b", "a\\eb"},
        {".TH at the start", "\\&.TH at the start"},
        {"'quote\n.dot", "\\&'quote\n\\&.dot"},
        {"mid . and ' stay", "mid . and ' stay"},
        {"PATH,PATH,\u2026", "PATH,PATH,\\[u2026]"},
        {"caf\u00e9 \U0001F3B5", "caf\\[u00E9] \\[u1F3B5]"},
        {"broken \xff byte", "broken ? byte"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roff_escape(c.text), c.roff) << c.text;
}

// Shared by several tests, which change their own copy. The description holds a plain paragraph,
// an indented one and a last one, to exercise both ways a paragraph can be set.
Manual game_page() {
    Manual manual;
    manual.program = "game";
    manual.section = 6;
    manual.summary = "a game";
    manual.description = "First paragraph\nover two lines.\n\n  literal  line\n  another\n\nLast one.";
    // The empty name makes this entry the program itself: its synopsis shows no command word, and
    // its options go on the page without a commands section. The options are passed as a Builder
    // that has not been built, so declaration errors surface in manual_page.
    manual.commands.push_back(
        {.name = {},
         .operands = {},
         .description = {},
         .options = Builder("game")
                        .option(OptionSpec::make("speed", Kind::number(0.5, 2.0))
                                    .with_short('s')
                                    .with_help("How fast\nthe soul moves")
                                    .with_default("1"))
                        .option(OptionSpec::make("set", Kind::text()).with_value_name("K=V").with_repeatable())
                        .option(OptionSpec::make("god", Kind::flag()).with_help("Never get hit").with_cheat()),
         .required = {}});
    manual.sections = {{.heading = "Files", .text = "~/.game/save"}};
    manual.see_also = {"other(1)", "more(6)"};
    return manual;
}

// Checks fragments instead of the whole page, so wording between them can change without breaking
// the test.
TEST(ManualPage, WritesEveryPartOfAProgramWithOptions) {
    const auto page = manual_page(game_page(), {.product = "Game 1.0", .date = "2026-01-02"});
    ASSERT_TRUE(page) << page.error().message();
    // The title is upper-cased, and section 6 gives the Games heading. The literal paragraph loses
    // its indent of two spaces but keeps the two inside the line. Help text and notes join into
    // one sentence with a full stop; set has no help, so its note stands alone.
    const std::string_view parts[] = {
        ".TH \"GAME\" 6 \"2026-01-02\" \"Game 1.0\" \"Games\"\n",
        ".SH NAME\ngame \\- a game\n",
        ".SH SYNOPSIS\n\\fBgame\\fR\n\\%[\\fB\\-\\-speed\\fR \\fINUMBER\\fR]\n\\%[\\fB\\-\\-set\\fR \\fIK=V\\fR]...\n"
        "\\%[\\fB\\-\\-god\\fR]\n.br\n\\fBgame\\fR \\fB\\-\\-help\\fR\n",
        // Paragraphs: a break between them, the indented one kept as written.
        ".SH DESCRIPTION\nFirst paragraph\nover two lines.\n.PP\n.RS 4\n.nf\nliteral  line\nanother\n.fi\n.RE\n.PP\n"
        "Last one.\n",
        // The help's own text and notes, as a sentence.
        ".TP\n\\fB\\-s\\fR, \\%\\fB\\-\\-speed\\fR \\fINUMBER\\fR\nHow fast the soul moves (from 0.5 to 2; default "
        "1).\n",
        ".TP\n\\%\\fB\\-\\-set\\fR \\fIK=V\\fR\n(repeatable).\n",
        ".SS \"Cheats (turn off trophies and scores)\"\n.TP\n\\%\\fB\\-\\-god\\fR\nNever get hit.\n",
        ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow the help and exit.\n",
        ".SH \"FILES\"\n~/.game/save\n",
        ".SH SEE ALSO\n\\fBother\\fR(1),\n\\fBmore\\fR(6)\n",
    };
    for (const std::string_view part : parts)
        EXPECT_NE(page->find(part), std::string::npos) << "missing:\n" << part << "\nin:\n" << *page;
    // The one entry has no name, so there are no commands to list.
    EXPECT_EQ(page->find(".SH COMMANDS"), std::string::npos);
    // The cheats come after every ordinary option.
    EXPECT_LT(page->find("\\-\\-set\\fR \\fIK=V\\fR\n("), page->find(".SS \"Cheats"));
}

// No section is set here, and the page comes out in section 1. Each command gets its own synopsis
// line and its own paragraph, while the help option, common to all, is described once under
// OPTIONS.
TEST(ManualPage, GivesEachCommandItsParagraphAndOptions) {
    Manual manual;
    manual.program = "tool";
    manual.summary = "a tool";
    manual.description = "Does things.";
    manual.commands.push_back(
        {.name = "check",
         .operands = "FILE...",
         .description = "Checks the \"files\".",
         .options = Builder("tool check").option(OptionSpec::make("builtin", Kind::flag()).with_help("All")),
         .required = {}});
    // A required option goes without brackets, before the others.
    manual.commands.push_back(
        {.name = "sheet",
         .operands = "KEY [PHASE]",
         .description = "Prints.",
         .options =
             Builder("tool sheet")
                 .option(OptionSpec::make("song", Kind::text()))
                 .option(OptionSpec::make("out", Kind::path()).with_value_name("FILE").with_scope(Scope::NativeOnly)),
         .required = {"out"}});
    const auto page = manual_page(manual, {.product = "Tool 2", .date = "2026-01-02"});
    ASSERT_TRUE(page) << page.error().message();
    // Being required affects only the synopsis, where out moves ahead of song. The paragraph under
    // COMMANDS keeps the declaration order, so song comes first there. Operands are set in italics
    // word by word, with their brackets and dots left outside.
    const std::string_view parts[] = {
        ".TH \"TOOL\" 1 \"2026-01-02\" \"Tool 2\" \"User Commands\"\n",
        ".SH SYNOPSIS\n\\fBtool\\fR \\fBcheck\\fR\n\\fIFILE\\fR...\\&\n\\%[\\fB\\-\\-builtin\\fR]\n.br\n"
        "\\fBtool\\fR \\fBsheet\\fR\n\\fIKEY\\fR [\\fIPHASE\\fR]\\&\n\\%\\fB\\-\\-out\\fR \\fIFILE\\fR\n"
        "\\%[\\fB\\-\\-song\\fR \\fITEXT\\fR]\n.br\n\\fBtool\\fR \\fB\\-\\-help\\fR\n",
        ".SH COMMANDS\n.SS \"check FILE...\"\nChecks the \"files\".\n.TP\n\\%\\fB\\-\\-builtin\\fR\nAll.\n"
        ".SS \"sheet KEY [PHASE]\"\nPrints.\n.TP\n\\%\\fB\\-\\-song\\fR \\fITEXT\\fR\n",
        ".SH OPTIONS\nEvery command takes:\n.TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow the help and exit.\n",
    };
    for (const std::string_view part : parts)
        EXPECT_NE(page->find(part), std::string::npos) << "missing:\n" << part << "\nin:\n" << *page;
}

// A heading is passed to its macro in quotes, so a bare quote inside would end the argument early.
TEST(ManualPage, QuotesInAHeadingAreRoffCharacters) {
    Manual manual = game_page();
    manual.sections = {{.heading = "The \"end\"", .text = "x"}};
    const auto page = manual_page(manual, {.product = "Game", .date = "today"});
    ASSERT_TRUE(page);
    // Upper-casing must leave the escape alone: THE and END are raised, but the name dq stays in
    // lower case, since roff names are case-sensitive.
    EXPECT_NE(page->find(".SH \"THE \\(dqEND\\(dq\"\n"), std::string::npos) << *page;
}

// The second speed differs in kind, yet the name alone makes it a duplicate. Adding it raises
// nothing by itself; the problem comes back as the result of manual_page.
TEST(ManualPage, ARejectedDeclarationIsTheError) {
    Manual manual = game_page();
    manual.commands[0].options.option(OptionSpec::make("speed", Kind::flag()));
    const auto page = manual_page(manual, {.product = "Game", .date = "today"});
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().problem, DeclarationError::Problem::DeclaredTwice);
}

}  // namespace
}  // namespace velorinth::options
