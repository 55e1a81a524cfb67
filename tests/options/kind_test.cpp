// What each kind accepts and refuses, and how it describes itself in errors and in the help.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "options/options.hpp"

namespace velorinth::options {
namespace {

// The views point at string literals, which outlive the table. The label only serves the failure
// message, where it tells apart cases that share a kind but differ in bounds.
struct KindCase {
    const char* label;
    Kind kind;
    std::vector<std::string_view> accepted;
    std::vector<std::string_view> rejected;
};

// The rejected texts sit just past the accepted ones. Integers stop at the signed 64-bit limits
// and each side of a size at 4294967295, so one more is refused rather than wrapped. A number may
// underflow (1e-400) but not overflow (1e400). A list checks each item against its item kind: 1,10
// fails because 10 is outside 0 to 9, and an empty item fails as well.
std::vector<KindCase> kind_cases() {
    return {
        {"flag",
         Kind::flag(),
         {"true", "false", "1", "0", "yes", "no", "on", "off", "TRUE", "No", "oN", "YeS"},
         {"", "maybe", "2", "t", " true", "true ", "y"}},
        {"text", Kind::text(), {"a", "hello world", "-5", "caf\xC3\xA9", ","}, {""}},
        {"integer",
         Kind::integer(),
         {"0", "-0", "+7", "-5", "0012", "9223372036854775807", "-9223372036854775808"},
         {"", "+", "-", "+-1", "1.0", "1e3", " 1", "1 ", "0x10", "9223372036854775808", "-9223372036854775809",
          "99999999999999999999999999", "12a"}},
        {"integer from 1 to 10", Kind::integer(1, 10), {"1", "10", "+5"}, {"0", "11", "-1"}},
        {"integer from -3", Kind::integer(-3, std::nullopt), {"-3", "9223372036854775807"}, {"-4"}},
        {"integer up to 5", Kind::integer(std::nullopt, 5), {"5", "-9223372036854775808"}, {"6"}},
        {"number",
         Kind::number(),
         {"0", "1.5", "-2.25", "+3", ".5", "5.", "1e3", "1E-3", "-0.0", "1e-400", "1.7976931348623157e308"},
         {"", ".", "e5", "1e", "1e+", "inf", "-inf", "infinity", "nan", "NaN", "1e400", "-1e400", "0x1p3", "1,5", " 1",
          "1 ", "--1", "1.2.3"}},
        {"number from 0.5 to 2", Kind::number(0.5, 2.0), {"0.5", "2", "1"}, {"0.49", "2.01", "-1"}},
        {"choice", Kind::choice({"easy", "hard"}), {"easy", "hard"}, {"", "Easy", "medium", "easy,hard"}},
        {"size",
         Kind::size(),
         {"1280x720", "1X1", "0x0", "4294967295x1"},
         {"", "x", "1280x", "x720", "1280*720", "-1x5", "+1x5", "1280x720x1", "4294967296x1", "1.5x2", "1280 x 720"}},
        {"path", Kind::path(), {"out", "/tmp/a b", "-", "--"}, {""}},
        {"list of integers",
         Kind::list(Kind::integer(0, 9)),
         {"1", "1,2,3", "0,9"},
         {"", ",", "1,", ",1", "1,,2", "1,10", "a"}},
        {"list of paths", Kind::list(Kind::path()), {"a,b"}, {"a,", ""}},
    };
}

// EXPECT rather than ASSERT lets the loop go on, so one run shows every text that is judged
// wrongly.
TEST(Kind, AcceptsAndRejectsValueTexts) {
    for (const auto& test : kind_cases()) {
        for (const auto text : test.accepted) {
            EXPECT_TRUE(parse_value(test.kind, text)) << test.label << " should accept \"" << text << "\"";
        }
        for (const auto text : test.rejected) {
            EXPECT_FALSE(parse_value(test.kind, text)) << test.label << " should reject \"" << text << "\"";
        }
    }
}

// Value holds one alternative per kind of data, so these checks cover the stored type as well as
// the content: a choice must come back as Choice and a path as a filesystem path, not as plain
// strings.
TEST(Kind, ParsesToTypedValues) {
    EXPECT_EQ(parse_value(Kind::flag(), "Off"), Value{false});
    EXPECT_EQ(parse_value(Kind::text(), "hi"), Value{std::string("hi")});
    // The minimum comes from numeric_limits because C++ reads a written -9223372036854775808 as a
    // minus applied to a literal that does not fit in 64 bits.
    EXPECT_EQ(parse_value(Kind::integer(), "-9223372036854775808"), Value{std::numeric_limits<std::int64_t>::min()});
    EXPECT_EQ(parse_value(Kind::integer(), "+42"), Value{std::int64_t{42}});
    EXPECT_EQ(parse_value(Kind::number(), "2.5e1"), Value{25.0});
    EXPECT_EQ(parse_value(Kind::choice({"a", "b"}), "b"), Value{Choice{"b"}});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(parse_value(Kind::size(), "1280X720"), (Value{Size{1280, 720}}));
    EXPECT_EQ(parse_value(Kind::path(), "dir/x"), Value{std::filesystem::path("dir/x")});
    const auto list = parse_value(Kind::list(Kind::integer()), "3,-1");
    ASSERT_TRUE(list);
    // Items keep their order and are typed values themselves, here two integers and not pieces of
    // text.
    EXPECT_EQ(*list, (Value{List{{Value{std::int64_t{3}}, Value{std::int64_t{-1}}}}}));
}

// A magnitude too small for a double is accepted as zero and keeps the sign that was written.
TEST(Kind, UnderflowRoundsToSignedZero) {
    const auto tiny = parse_value(Kind::number(), "-1e-400");
    ASSERT_TRUE(tiny);
    const double value = std::get<double>(tiny->data);
    // Negative zero compares equal to 0.0, so this check alone would miss a lost sign; signbit is
    // what tells them apart.
    EXPECT_EQ(value, 0.0);
    EXPECT_TRUE(std::signbit(value));
}

// The three texts have different uses: the expectation ends a bad-value error, the placeholder
// stands after the option name in the help, and the note goes in the parentheses behind the
// description. A flag has an empty placeholder because it needs no value.
TEST(Kind, DescribesItself) {
    struct Case {
        Kind kind;
        std::string expectation, placeholder, note;
    };
    // Bounds are worded by which ends exist, and 2.0 prints as 2. A list wraps its item kind: the
    // placeholder N becomes N,N and an ellipsis, and an item note such as from 1 to 3 is added
    // after comma-separated.
    const std::vector<Case> cases = {
        {Kind::flag(), "true or false (also 1/0, yes/no, on/off)", "", ""},
        {Kind::text(), "non-empty text", "TEXT", ""},
        {Kind::integer(), "an integer", "N", ""},
        {Kind::integer(1, 10), "an integer from 1 to 10", "N", "from 1 to 10"},
        {Kind::integer(-5, std::nullopt), "an integer from -5", "N", "from -5"},
        {Kind::integer(std::nullopt, 5), "an integer up to 5", "N", "up to 5"},
        {Kind::number(), "a number", "NUMBER", ""},
        {Kind::number(0.5, 2.0), "a number from 0.5 to 2", "NUMBER", "from 0.5 to 2"},
        {Kind::number(std::nullopt, 1.25), "a number up to 1.25", "NUMBER", "up to 1.25"},
        {Kind::choice({"easy", "normal", "hard"}), "one of easy | normal | hard", "CHOICE",
         "one of: easy | normal | hard"},
        {Kind::size(), "a size like 1280x720", "WxH", ""},
        {Kind::path(), "a path", "PATH", ""},
        {Kind::list(Kind::path()), "a comma-separated list, each item a path", "PATH,PATH,\u2026", "comma-separated"},
        {Kind::list(Kind::integer(1, 3)), "a comma-separated list, each item an integer from 1 to 3", "N,N,\u2026",
         "comma-separated, from 1 to 3"},
        {Kind::list(Kind::choice({"a", "b"})), "a comma-separated list, each item one of a | b", "CHOICE,CHOICE,\u2026",
         "comma-separated, one of: a | b"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(expectation(test.kind), test.expectation);
        EXPECT_EQ(placeholder(test.kind), test.placeholder);
        EXPECT_EQ(kind_note(test.kind), test.note);
    }
}

}  // namespace
}  // namespace velorinth::options
