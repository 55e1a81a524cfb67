// The help text: sections, labels, notes and the alignment of the description column.
#include <gtest/gtest.h>

#include "options/options.hpp"

namespace velorinth::options {
namespace {

// Each row is padded by the distance from its own label to the shared description column, so the
// count in a row changes whenever the longest label does.
std::string pad(std::size_t count) {
    return std::string(count, ' ');
}

// Ordinary options keep their declaration order, the help row follows them, and cheats move to a
// section of their own while sharing the same column. The notes in parentheses are built from the
// kind, default, repetition and scope, so a changed declaration changes them too.
TEST(Help, LaysOutOptionsNotesAndCheats) {
    const auto built =
        Builder("game")
            .option(OptionSpec::make("speed", Kind::number(0.5, 2.0))
                        .with_short('s')
                        .with_help("How fast\nthe soul moves")
                        .with_default("1"))
            .option(OptionSpec::make("mode", Kind::choice({"easy", "hard"})))
            .option(OptionSpec::make("inputs", Kind::list(Kind::path()))
                        .with_help("Files to read")
                        .with_repeatable()
                        .with_scope(Scope::NativeOnly))
            .option(
                OptionSpec::make("wipe", Kind::flag()).with_short('w').with_help("Erase the save").with_destructive())
            .option(OptionSpec::make("god", Kind::flag())
                        .with_help("Never get hit")
                        .with_cheat()
                        .with_scope(Scope::PageOnly))
            .option(OptionSpec::make("lives", Kind::integer(1, std::nullopt))
                        .with_short('l')
                        .with_value_name("COUNT")
                        .with_help("Start with more lives")
                        .with_cheat())
            .build();
    // With the row's indent the inputs label ends at 28, and a gap of 3 puts descriptions at
    // column 31. The speed row is 22 wide and gets 9 spaces. Its second help line has no label and
    // gets all 31, and the notes go after the last line.
    ASSERT_TRUE(built) << built.error().message();
    // The longest label is "    --inputs <PATH,PATH,…>": 26 characters (the ellipsis is one).
    const std::string expected =
        "Usage: game [OPTIONS]\n"
        "\n"
        "Options:\n"
        "  -s, --speed <NUMBER>" +
        pad(9) + "How fast\n" + pad(31) +
        "the soul moves (from 0.5 to 2; default 1)\n"
        "      --mode <CHOICE>" +
        pad(10) +
        "(one of: easy | hard)\n"
        "      --inputs <PATH,PATH,\u2026>" +
        pad(3) +
        "Files to read (comma-separated; repeatable; command line only)\n"
        "  -w, --wipe" +
        pad(19) +
        "Erase the save (destructive, a link needs confirmation)\n"
        "  -h, --help" +
        pad(19) +
        "Show this help\n"
        "\n"
        "Cheats (turn off trophies and scores):\n"
        "      --god" +
        pad(20) +
        "Never get hit (page address only)\n"
        "  -l, --lives <COUNT>" +
        pad(10) + "Start with more lives (from 1)\n";
    EXPECT_EQ(built->help(), expected);
}

// The help row has a short letter even when no option does, so long names are still indented by 6
// to line up with it.
TEST(Help, AlignsTheHelpRowWhenNoOptionHasAShortLetter) {
    const auto built = Builder("tool")
                           .about("Does things")
                           .option(OptionSpec::make("alpha", Kind::flag()).with_help("A"))
                           .option(OptionSpec::make("beta-long", Kind::text()).with_help("B\nmore about B"))
                           .build();
    ASSERT_TRUE(built);
    // The beta-long label is 24 wide, so the column is 24 + 3 = 27. The alpha label is 13 wide and
    // gets 14 spaces, the help row is 12 wide and gets 15.
    const std::string expected =
        "Does things\n"
        "\n"
        "Usage: tool [OPTIONS]\n"
        "\n"
        "Options:\n"
        "      --alpha" +
        pad(14) +
        "A\n"
        "      --beta-long <TEXT>" +
        pad(3) + "B\n" + pad(27) +
        "more about B\n"
        "  -h, --help" +
        pad(15) + "Show this help\n";
    EXPECT_EQ(built->help(), expected);
}

TEST(Help, AProgramWithoutOptionsShowsOnlyTheHelpRow) {
    const auto built = Builder("bare").build();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->help(), "Usage: bare [OPTIONS]\n\nOptions:\n  -h, --help   Show this help\n");
}

// The help row is not a cheat, so the options section has a row even here. The cheat label still
// sets the column for both sections: 17 + 3 = 20, which leaves 8 spaces after the help row's 12.
TEST(Help, CheatsAloneStillLeaveTheOptionsSection) {
    const auto built =
        Builder("x").option(OptionSpec::make("all-gifts", Kind::flag()).with_help("Every gift").with_cheat()).build();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->help(),
              "Usage: x [OPTIONS]\n\nOptions:\n  -h, --help" + pad(8) +
                  "Show this help\n\nCheats (turn off trophies and scores):\n      --all-gifts   Every gift\n");
}

}  // namespace
}  // namespace velorinth::options
