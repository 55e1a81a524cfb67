// Parsing argument vectors: value search, short letters, scopes, sources, repetition, and every
// parse error with its source prefix.
#include <gtest/gtest.h>

#include "options/options.hpp"

namespace velorinth::options {
namespace {

// One set of declarations serves all the tests here. It has required ranges, defaults, a
// repeatable list and one option for each restricted scope, so changing an entry can alter the
// expected messages of several tests.
const Options& declared() {
    // Built on first use and then kept, so the returned reference stays valid for the whole run.
    static const Options options = [] {
        auto built = Builder("tool")
                         .option(OptionSpec::make("verbose", Kind::flag()).with_short('v'))
                         .option(OptionSpec::make("quiet", Kind::flag()).with_default("yes"))
                         .option(OptionSpec::make("count", Kind::integer(1, 10)).with_short('c'))
                         .option(OptionSpec::make("offset", Kind::integer()))
                         .option(OptionSpec::make("name", Kind::text()).with_short('n').with_default("anon"))
                         .option(OptionSpec::make("scale", Kind::number()))
                         .option(OptionSpec::make("mode", Kind::choice({"easy", "hard"})))
                         .option(OptionSpec::make("size", Kind::size()))
                         .option(OptionSpec::make("out", Kind::path()).with_scope(Scope::NativeOnly))
                         .option(OptionSpec::make("tags", Kind::list(Kind::text())).with_short('t').with_repeatable())
                         .option(OptionSpec::make("level", Kind::integer()).with_scope(Scope::PageOnly))
                         .build();
        // EXPECT is needed because ASSERT returns without a value, which a lambda that returns
        // Options cannot do.
        EXPECT_TRUE(built);
        return *built;
    }();
    return options;
}

// Takes a vector so that tests can write the arguments as a braced list without the program name.
std::expected<Parsed, ParseError> parse(std::vector<std::string_view> arguments, Source source = Source::CommandLine) {
    return declared().parse(arguments, source);
}

// Each case stops at an error, and the full message is compared, so the source prefix, the
// spelling of the option and the expectation text are all fixed here.
TEST(Parse, ReportsEachErrorWithItsSource) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string message;
    };
    // An unknown name is reported without its value, so --bogus=3 gives --bogus. Short flags do
    // not bundle: -vx is unknown as a whole although v exists. A value is not taken from an
    // argument that starts with two dashes, so --count --verbose lacks a value, while -c -5 takes
    // -5 and fails on the range. Errors with a short letter name the long option. Invalid UTF-8 is
    // shown as hex escapes, and asking for help does not hide a later mistake.
    const std::vector<Case> cases = {
        {{"--bogus"}, "command line: unknown option --bogus"},
        {{"--bogus=3"}, "command line: unknown option --bogus"},
        {{"--"}, "command line: unknown option --"},
        {{"--=x"}, "command line: unknown option --"},
        {{"-x"}, "command line: unknown option -x"},
        {{"-vx"}, "command line: unknown option -vx"},
        {{"-h1"}, "command line: unknown option -h"},
        {{"-\xC3\xA9"}, "command line: unknown option -\xC3\xA9"},
        {{"foo"}, "command line: unexpected argument \"foo\""},
        {{""}, "command line: unexpected argument \"\""},
        {{"-"}, "command line: unexpected argument \"-\""},
        {{"--verbose", "foo"}, "command line: unexpected argument \"foo\""},
        {{"--count"}, "command line: --count needs a value"},
        {{"-c"}, "command line: --count needs a value"},
        {{"--count", "--verbose"}, "command line: --count needs a value"},
        {{"--count", "--help"}, "command line: --count needs a value"},
        {{"--count=0"}, "command line: bad value \"0\" for --count, expected an integer from 1 to 10"},
        {{"--count", "11"}, "command line: bad value \"11\" for --count, expected an integer from 1 to 10"},
        {{"--count="}, "command line: bad value \"\" for --count, expected an integer from 1 to 10"},
        {{"-c", "-5"}, "command line: bad value \"-5\" for --count, expected an integer from 1 to 10"},
        {{"--offset=99999999999999999999"},
         "command line: bad value \"99999999999999999999\" for --offset, expected an integer"},
        {{"--name="}, "command line: bad value \"\" for --name, expected non-empty text"},
        {{"--verbose="},
         "command line: bad value \"\" for --verbose, expected true or false (also 1/0, yes/no, on/off)"},
        {{"--verbose=maybe"},
         "command line: bad value \"maybe\" for --verbose, expected true or false (also 1/0, yes/no, on/off)"},
        {{"--scale=inf"}, "command line: bad value \"inf\" for --scale, expected a number"},
        {{"--scale=1e999"}, "command line: bad value \"1e999\" for --scale, expected a number"},
        {{"--mode=medium"}, "command line: bad value \"medium\" for --mode, expected one of easy | hard"},
        {{"--size=big"}, "command line: bad value \"big\" for --size, expected a size like 1280x720"},
        {{"--out="}, "command line: bad value \"\" for --out, expected a path"},
        {{"--tags=a,,b"},
         "command line: bad value \"a,,b\" for --tags, expected a comma-separated list, each item non-empty text"},
        {{"--level=3"}, "command line: --level is only available in a page address"},
        {{"--count=1", "--count=2"}, "command line: --count given more than once"},
        {{"--verbose", "-v"}, "command line: --verbose given more than once"},
        {{"--out=\xFF"}, "command line: argument \"--out=\\xFF\" is not valid UTF-8"},
        {{"--out", "a\xC0\x80"}, "command line: argument \"a\\xC0\\x80\" is not valid UTF-8"},
        {{"--help", "--bogus"}, "command line: unknown option --bogus"},
        {{"--count=3", "-h", "stray"}, "command line: unexpected argument \"stray\""},
    };
    for (const auto& test : cases) {
        const auto parsed = parse(test.arguments);
        // ASSERT is needed here, because error() may only be read when parsing has failed.
        ASSERT_FALSE(parsed) << test.message;
        EXPECT_EQ(parsed.error().message(), test.message);
        EXPECT_EQ(parsed.error().source, Source::CommandLine);
    }
}

// The equals sign after a short letter is a separator and not part of the value, so -c4 and -c=4
// both give 4.
TEST(Parse, TakesValuesJoinedOrFromTheNextArgument) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::int64_t count;
    };
    for (const auto& test :
         std::vector<Case>{{{"--count=4"}, 4}, {{"--count", "4"}, 4}, {{"-c4"}, 4}, {{"-c=4"}, 4}, {{"-c", "+4"}, 4}}) {
        const auto parsed = parse(test.arguments);
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(parsed->values.get<std::int64_t>("count"), test.count);
    }
}

// Only two leading dashes mark the next argument as an option. With one dash it is still a value,
// which is what lets negative numbers through without an equals sign.
TEST(Parse, ASingleDashDoesNotEndTheValueSearch) {
    const auto parsed = parse({"--offset", "-5", "--name", "-h", "--out", "-dir"});
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->values.get<std::int64_t>("offset"), -5);
    // The option is a path, and get with std::string still returns its text.
    EXPECT_EQ(parsed->values.get<std::string>("out"), "-dir");
    EXPECT_EQ(parsed->values.get<std::string>("name"), "-h");
    EXPECT_FALSE(parsed->help_requested);  // "-h" was a value here
}

// A flag never reaches for the next argument, so its value has to be joined with an equals sign.
// Without one it becomes true, and when it is absent and has no default it reads as false.
TEST(Parse, FlagsTakeNoValueButAcceptAJoinedOne) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool verbose;
    };
    for (const auto& test : std::vector<Case>{{{}, false},
                                              {{"--verbose"}, true},
                                              {{"-v"}, true},
                                              {{"--verbose=off"}, false},
                                              {{"--verbose=YES"}, true},
                                              {{"-v=0"}, false},
                                              {{"-v=on"}, true}}) {
        const auto parsed = parse(test.arguments);
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(parsed->values.flag("verbose"), test.verbose);
    }
}

// Help is only recorded and parsing goes on, so the caller gets both the request and the values.
// Giving it twice, as -h and --help, is not a repetition error.
TEST(Parse, HelpAnywhereStillParsesTheRest) {
    const auto parsed = parse({"--count=3", "-h", "--mode", "hard", "--help"});
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->help_requested);
    EXPECT_EQ(parsed->values.get<std::int64_t>("count"), 3);
    // A choice can also be read as a string.
    EXPECT_EQ(parsed->values.get<std::string>("mode"), "hard");
    EXPECT_FALSE(parse({"--count=3"})->help_requested);
}

// Each use of the option adds one value, and commas split only within that value: a,b then c then
// x,y makes three lists, not five entries.
TEST(Parse, KeepsEveryValueOfARepeatableOption) {
    const auto parsed = parse({"--tags=a,b", "-t", "c", "-tx,y"});
    ASSERT_TRUE(parsed) << parsed.error().message();
    const auto all = parsed->values.all("tags");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (Value{List{{Value{std::string("a")}, Value{std::string("b")}}}}));
    // With several values present, get returns the last one given, here x and y.
    EXPECT_EQ(parsed->values.get<List>("tags"), (List{{Value{std::string("x")}, Value{std::string("y")}}}));
}

// A lookup takes the given value first, then the default, and ends in nullopt, or in false for a
// flag. A wrong type or an undeclared name also ends there instead of raising an error.
TEST(Parse, ValuesFallBackToDefaultsThenToNothing) {
    const auto parsed = parse({"--quiet=no", "--size", "640x480", "--scale", "2"});
    ASSERT_TRUE(parsed) << parsed.error().message();
    const Values& values = parsed->values;
    EXPECT_FALSE(values.flag("quiet"));  // given beats the default "yes"
    EXPECT_EQ(values.get<std::string>("name"), "anon");
    EXPECT_EQ(values.get<Size>("size"), (Size{640, 480}));
    EXPECT_EQ(values.get<double>("scale"), 2.0);
    // The count option has neither a given value nor a default.
    EXPECT_EQ(values.get<std::int64_t>("count"), std::nullopt);
    EXPECT_EQ(values.get<std::int64_t>("name"), std::nullopt);  // a text is not an integer
    EXPECT_FALSE(values.flag("verbose"));
    EXPECT_FALSE(values.flag("no-such-option"));

    const auto untouched = parse({});
    ASSERT_TRUE(untouched);
    EXPECT_TRUE(untouched->values.flag("quiet"));
    // Defaults are not stored among the given values: quiet reads true although nothing was given.
    // That keeps it possible to tell a user's choice from a default.
    EXPECT_TRUE(untouched->values.given.empty());
}

// The count of 4 includes the program name, so three arguments are parsed, and the closing null
// pointer lies outside the count.
TEST(Parse, EnvironmentFormSkipsTheProgramName) {
    const char* argv[] = {"tool", "--count", "7", "-v", nullptr};
    const auto parsed = declared().parse_env(4, argv);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->values.get<std::int64_t>("count"), 7);
    EXPECT_TRUE(parsed->values.flag("verbose"));
    // With a count of 1 there is only the program name, which leaves no arguments.
    EXPECT_EQ(arguments_of(1, argv).size(), 0u);
}

// Calls apply directly, with a bare name and an optional value. The source decides both which
// scopes are allowed and how the name is written: with dashes for the command line, in quotes
// elsewhere.
TEST(Sources, ScopesAndNamesFollowTheSource) {
    struct Case {
        Source source;
        std::string_view name;
        // No value differs from an empty one: nullopt turns a flag on, but for count it means that
        // the value is missing.
        std::optional<std::string_view> value;
        std::string message;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {Source::PageAddress, "out", "x", "page address: \"out\" is only available on the command line"},
        {Source::Runtime, "out", "x", "runtime: \"out\" is only available on the command line"},
        {Source::PageAddress, "level", "3", ""},
        {Source::PageAddress, "count", "x",
         "page address: bad value \"x\" for \"count\", expected an integer from 1 to 10"},
        {Source::Runtime, "nope", "1", "runtime: unknown option \"nope\""},
        {Source::PageAddress, "count", std::nullopt, "page address: \"count\" needs a value"},
        {Source::PageAddress, "verbose", std::nullopt, ""},
        {Source::CommandLine, "level", "3", "command line: --level is only available in a page address"},
        {Source::CommandLine, "out", "x", ""},
    };
    for (const auto& test : cases) {
        // A fresh set for each case, because a value left from an earlier one would count as a
        // repetition.
        Values values;
        const auto applied = declared().apply(values, test.name, test.value, test.source);
        if (test.message.empty()) {
            EXPECT_TRUE(applied) << applied.error().message();
        } else {
            ASSERT_FALSE(applied) << test.message;
            EXPECT_EQ(applied.error().message(), test.message);
        }
    }
}

// Both calls write to the same Values, and that is where the repetition is found. The source of
// the first value does not matter, and the message names the source of the second.
TEST(Sources, RepetitionIsCheckedAcrossSources) {
    Values values;
    ASSERT_TRUE(declared().apply(values, "count", "2", Source::PageAddress));
    const auto again = declared().apply(values, "count", "3", Source::Runtime);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "runtime: \"count\" given more than once");
}

TEST(Sources, AWholeArgumentVectorCanComeFromAPageAddress) {
    // The arguments keep their command-line form, but the source passed in sets the rules: level
    // is accepted here, out is refused, and the message quotes the name without dashes.
    const auto parsed = parse({"--level=4", "--out=x"}, Source::PageAddress);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), "page address: \"out\" is only available on the command line");
    EXPECT_EQ(std::string(source_name(Source::Runtime)), "runtime");
}

}  // namespace
}  // namespace velorinth::options
