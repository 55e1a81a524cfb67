// Checking a declaration: every rule, its message, and the order in which the rules apply.
#include <gtest/gtest.h>

#include <cmath>

#include "options/options.hpp"

namespace velorinth::options {
namespace {

// A declaration is built from option specs, and build either returns the specs with their parsed
// defaults or the first rule broken. A table pairs faulty declarations with the exact message
// expected, and one loop builds each of them. Some entries break several rules at once, which pins
// the order of the checks as well as their wording. A last test builds a valid declaration and
// reads back its defaults.
OptionSpec spec(std::string name, Kind kind = Kind::flag()) {
    return OptionSpec::make(std::move(name), std::move(kind));
}

// The specs are added in the order listed, which matters where more than one of them is faulty.
// The message is compared whole, and the label only tells which case failed.
struct DeclarationCase {
    const char* label;
    std::vector<OptionSpec> specs;
    std::string message;
};

std::vector<DeclarationCase> declaration_cases() {
    const std::string name_rule = "must be lowercase letters, digits and single dashes, starting with a letter";
    std::vector<DeclarationCase> cases;
    // The last name ends in the two UTF-8 bytes of an accented e, so a letter outside ASCII is
    // refused like the other misfits.
    for (const char* name :
         {"", "Speed", "1st", "-speed", "speed-", "two--dashes", "under_score", "sp eed", "caf\xC3\xA9"}) {
        cases.push_back({"bad name", {spec(name)}, "option name \"" + std::string(name) + "\" " + name_rule});
    }
    cases.push_back({"help is built in", {spec("help")}, "option \"help\" is built in"});
    cases.push_back(
        {"short must be a letter", {spec("speed").with_short('1')}, "short option '1' must be an ASCII letter"});
    cases.push_back({"short dash", {spec("speed").with_short('-')}, "short option '-' must be an ASCII letter"});
    // The message spells the byte as a backslash, x and two hex digits instead of copying it, so
    // the expected text stays plain ASCII.
    cases.push_back(
        {"non-ASCII short byte", {spec("speed").with_short('\xE9')}, "short option '\\xE9' must be an ASCII letter"});
    cases.push_back({"h is built in", {spec("hold").with_short('h')}, "option \"h\" is built in"});
    cases.push_back({"short twice",
                     {spec("alpha").with_short('a'), spec("beta").with_short('a')},
                     "short option 'a' is used twice"});
    // The two kinds differ, yet the name alone makes them duplicates.
    cases.push_back(
        {"name twice", {spec("speed"), spec("speed", Kind::integer())}, "option \"speed\" is declared twice"});
    // The second spec repeats both the short letter and the name; only the short letter is
    // reported, which fixes the order of these two checks.
    cases.push_back({"short checked before name",
                     {spec("speed").with_short('s'), spec("speed").with_short('s')},
                     "short option 's' is used twice"});
    cases.push_back({"path not native",
                     {spec("out", Kind::path())},
                     "path option \"out\" must be NativeOnly: paths never come from a link"});
    cases.push_back({"path page only",
                     {spec("out", Kind::path()).with_scope(Scope::PageOnly)},
                     "path option \"out\" must be NativeOnly: paths never come from a link"});
    // The rule looks through the list at its element kind, so wrapping a path does not get round
    // it. The choice and range rules are held to the same below.
    cases.push_back({"list of paths not native",
                     {spec("ins", Kind::list(Kind::path()))},
                     "path option \"ins\" must be NativeOnly: paths never come from a link"});
    cases.push_back(
        {"no choices", {spec("mode", Kind::choice({}))}, "option \"mode\" needs distinct, non-empty choices"});
    cases.push_back(
        {"empty choice", {spec("mode", Kind::choice({"a", ""}))}, "option \"mode\" needs distinct, non-empty choices"});
    cases.push_back({"duplicate choice",
                     {spec("mode", Kind::choice({"a", "b", "a"}))},
                     "option \"mode\" needs distinct, non-empty choices"});
    cases.push_back({"choice inside a list",
                     {spec("modes", Kind::list(Kind::choice({"a", "a"})))},
                     "option \"modes\" needs distinct, non-empty choices"});
    cases.push_back({"empty integer range", {spec("n", Kind::integer(5, 4))}, "option \"n\" has an empty range"});
    cases.push_back({"empty number range", {spec("x", Kind::number(1.0, 0.5))}, "option \"x\" has an empty range"});
    // NaN compares false with every number, so a plain test for low above high would let it
    // through. The other end is left open with nullopt, so NaN alone causes the refusal.
    cases.push_back(
        {"NaN end", {spec("x", Kind::number(std::nan(""), std::nullopt))}, "option \"x\" has an empty range"});
    cases.push_back(
        {"range inside a list", {spec("xs", Kind::list(Kind::integer(2, 1)))}, "option \"xs\" has an empty range"});
    cases.push_back(
        {"list of flags", {spec("fs", Kind::list(Kind::flag()))}, "option \"fs\" is a list of flags or lists"});
    cases.push_back({"list of lists",
                     {spec("ls", Kind::list(Kind::list(Kind::text())))},
                     "option \"ls\" is a list of flags or lists"});
    // A default must meet the range as well as the type: 11 is a valid integer but one past the
    // upper end of 10.
    cases.push_back({"bad default",
                     {spec("n", Kind::integer(1, 10)).with_default("11")},
                     "the default of option \"n\" does not fit its kind"});
    cases.push_back(
        {"bad flag default", {spec("v").with_default("maybe")}, "the default of option \"v\" does not fit its kind"});
    cases.push_back({"empty text default",
                     {spec("t", Kind::text()).with_default("")},
                     "the default of option \"t\" does not fit its kind"});
    // "Bad" breaks the name rule and the short rule, and "help" after it is reserved. The name
    // message wins, so names are checked before shorts within a spec, and an earlier spec's name
    // fault before a later one's.
    cases.push_back({"first error wins",
                     {spec("ok"), spec("Bad").with_short('1'), spec("help")},
                     "option name \"Bad\" " + name_rule});
    return cases;
}

TEST(Declaration, RejectsEachBrokenRule) {
    for (auto& test : declaration_cases()) {
        Builder builder("program");
        for (auto& each : test.specs)
            builder.option(each);
        const auto built = builder.build();
        // The error may be read only when the build failed, so a wrongly accepted declaration
        // stops the test here, and the cases after it do not run.
        ASSERT_FALSE(built) << test.label;
        EXPECT_EQ(built.error().message(), test.message) << test.label;
    }
}

TEST(Declaration, AcceptsGoodNamesAndKeepsParsedDefaults) {
    const auto built = Builder("program")
                           .about("About")
                           .option(spec("a"))
                           .option(spec("speed-2x", Kind::number(0.0, 4.0)).with_short('S').with_default("1.5"))
                           .option(spec("mode", Kind::choice({"a", "b"})).with_short('m').with_default("b"))
                           .option(spec("out", Kind::path()).with_scope(Scope::NativeOnly).with_default("x"))
                           .build();
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_EQ(built->program, "program");
    // Only the declared options are counted: help is built in but does not appear among the specs.
    EXPECT_EQ(built->specs.size(), 4u);
    // Defaults are given as text and stored as values of the option's kind, so "1.5" comes back as
    // the number 1.5, within its range of 0 to 4.
    EXPECT_EQ(built->defaults.at("speed-2x"), Value{1.5});
    EXPECT_EQ(built->defaults.at("mode"), Value{Choice{"b"}});
    EXPECT_EQ(built->defaults.at("out"), Value{std::filesystem::path("x")});
    // An option declared without a default gets no entry at all, not an empty or false one, so a
    // lookup with at would throw for it.
    EXPECT_FALSE(built->defaults.contains("a"));
}

}  // namespace
}  // namespace velorinth::options
