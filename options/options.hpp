// Typed command-line options: declare them, check the declaration, parse arguments into values,
// and render the help text. The library prints nothing; every failure is a value with its message.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velorinth::options {

// Where an option may be given. Paths are NativeOnly: a link must never choose a file.
enum class Scope { Any, NativeOnly, PageOnly };

// Where a value came from; parse errors start with the source's name.
enum class Source { CommandLine, PageAddress, Runtime };

// "command line", "page address" or "runtime".
std::string_view source_name(Source source);

// The type of an option's value. A list holds exactly one item kind in `item`.
struct Kind {
    enum class Tag { Flag, Text, Integer, Number, Choice, Size, Path, List };

    Tag tag = Tag::Flag;
    // Inclusive bounds; an empty optional is an open end.
    std::optional<std::int64_t> integer_min, integer_max;
    std::optional<double> number_min, number_max;
    std::vector<std::string> choices;
    std::vector<Kind> item;  // one element for lists, none otherwise

    static Kind flag() { return {}; }
    static Kind text() { return tagged(Tag::Text); }
    static Kind integer(std::optional<std::int64_t> min = {}, std::optional<std::int64_t> max = {}) {
        Kind kind = tagged(Tag::Integer);
        kind.integer_min = min;
        kind.integer_max = max;
        return kind;
    }
    static Kind number(std::optional<double> min = {}, std::optional<double> max = {}) {
        Kind kind = tagged(Tag::Number);
        kind.number_min = min;
        kind.number_max = max;
        return kind;
    }
    static Kind choice(std::vector<std::string> words) {
        Kind kind = tagged(Tag::Choice);
        kind.choices = std::move(words);
        return kind;
    }
    static Kind size() { return tagged(Tag::Size); }
    static Kind path() { return tagged(Tag::Path); }
    static Kind list(Kind inner) {
        Kind kind = tagged(Tag::List);
        kind.item.push_back(std::move(inner));
        return kind;
    }
    static Kind tagged(Tag tag) {
        Kind kind;
        kind.tag = tag;
        return kind;
    }
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Value;

// A list value; a separate type so the variant below can name it before `Value` is complete.
struct List {
    std::vector<Value> items;
    bool operator==(const List&) const;
};

// A choice word, kept apart from free text so callers can tell them apart.
struct Choice {
    std::string word;
    bool operator==(const Choice&) const = default;
};

struct Value {
    std::variant<bool, std::string, std::int64_t, double, Choice, Size, std::filesystem::path, List> data;
    bool operator==(const Value&) const = default;
};

// One declared option; start with `OptionSpec::make(name, kind)` and chain the `with_` setters.
struct OptionSpec {
    Kind kind;
    std::string name;
    std::optional<char> short_letter;
    std::string help;  // may hold several lines separated by line feeds
    std::optional<std::string> value_name;
    std::optional<std::string> default_text;  // parsed with the kind by `build`
    bool repeatable = false;
    bool destructive = false;  // a link that sets it needs confirmation
    bool cheat = false;        // listed under the cheats heading
    Scope scope = Scope::Any;

    static OptionSpec make(std::string name, Kind kind);
    OptionSpec& with_help(std::string text);
    OptionSpec& with_value_name(std::string text);
    OptionSpec& with_short(char letter);
    OptionSpec& with_default(std::string text);
    OptionSpec& with_repeatable(bool on = true);
    OptionSpec& with_destructive(bool on = true);
    OptionSpec& with_cheat(bool on = true);
    OptionSpec& with_scope(Scope where);
};

struct DeclarationError {
    enum class Problem {
        BadName,
        BuiltIn,
        BadShortLetter,
        ShortUsedTwice,
        DeclaredTwice,
        PathNotNativeOnly,
        BadChoices,
        EmptyRange,
        NestedList,
        BadDefault,
    };
    Problem problem;
    std::string subject;  // the option name, or the short letter

    std::string message() const;
};

struct ParseError {
    enum class Problem {
        UnknownOption,       // subject: the long name as given
        UnknownShort,        // subject: the text after the single dash
        UnexpectedArgument,  // subject: the argument
        NotUtf8,             // subject: the argument
        NeedsValue,          // subject: the option name
        PageOnly,
        NativeOnly,
        BadValue,  // subject: the option name; value and expected filled
        GivenTwice,
    };
    Source source = Source::CommandLine;
    Problem problem;
    std::string subject;
    std::string value;
    std::string expected;

    // The message without the source, e.g. "unknown option --bogus".
    std::string reason() const;
    // The whole message, e.g. "command line: unknown option --bogus".
    std::string message() const;
};

// The parsed values of one parse, plus the parsed defaults of every option that has one.
struct Values {
    std::map<std::string, std::vector<Value>, std::less<>> given;
    std::map<std::string, Value, std::less<>> defaults;

    // The last given value of a flag; else its default; else false.
    bool flag(std::string_view name) const;
    // The last given value of `name` as T; else the default as T; else nothing.
    // T is bool, std::int64_t, double, std::string (text, choice or path), Size,
    // std::filesystem::path (path or text) or List.
    template <typename T>
    std::optional<T> get(std::string_view name) const;
    // Every value given for `name`, in order (for repeatable options).
    std::span<const Value> all(std::string_view name) const;
};

struct Parsed {
    Values values;
    bool help_requested = false;
};

// A checked declaration, as `Builder::build` returns it.
struct Options {
    std::string program;
    std::string about_text;
    std::vector<OptionSpec> specs;
    std::map<std::string, Value, std::less<>> defaults;

    // Parses arguments (without the program name) given as they would be on a command line.
    std::expected<Parsed, ParseError> parse(std::span<const std::string_view> arguments,
                                            Source source = Source::CommandLine) const;
    // Parses the process arguments, skipping the program name.
    std::expected<Parsed, ParseError> parse_env(int argc, const char* const* argv) const;
    // Applies one value to `values` as if `name` had been given from `source`: unknown names,
    // scope, conversion and repetition are checked. A missing value on a flag means true.
    std::expected<void, ParseError> apply(Values& values, std::string_view name, std::optional<std::string_view> value,
                                          Source source) const;
    // The help text; ends with a line feed.
    std::string help() const;

    const OptionSpec* find(std::string_view name) const;
};

struct Builder {
    std::string program;
    std::string about_text;
    std::vector<OptionSpec> specs;

    explicit Builder(std::string program_name) : program(std::move(program_name)) {}
    Builder& about(std::string text);
    Builder& option(OptionSpec spec);
    std::expected<Options, DeclarationError> build() const;
};

// The process arguments after the program name, as views into argv.
std::vector<std::string_view> arguments_of(int argc, const char* const* argv);

// Parses one value text with a kind; nothing when the text does not fit.
std::optional<Value> parse_value(const Kind& kind, std::string_view text);
// What a kind accepts, as "bad value" errors say it (e.g. "an integer from 1 to 10").
std::string expectation(const Kind& kind);
// The placeholder the help shows for a kind ("N", "PATH,PATH,…"); empty for flags.
std::string placeholder(const Kind& kind);
// The range text of a numeric kind ("from 1 to 10", "from 0", "up to 5"); empty without ends.
std::string range_text(const Kind& kind);
// What the help notes about a kind: its range, "one of: a | b", or "comma-separated[, inner note]".
std::string kind_note(const Kind& kind);
// Everything the help notes about an option, joined by "; ": its kind's note, its default, whether
// it repeats, where it may be given. Empty when there is nothing to say.
std::string option_notes(const OptionSpec& spec);
// The name of an option's value as the help shows it: the declared value name, else the kind's
// placeholder; empty for flags.
std::string value_label(const OptionSpec& spec);

// The help's own row, which every declaration has, and the heading its cheats are listed under.
inline constexpr std::string_view HELP_OPTION_TEXT = "Show this help";
inline constexpr std::string_view CHEATS_HEADING = "Cheats (turn off trophies and scores)";

extern template std::optional<bool> Values::get<bool>(std::string_view) const;
extern template std::optional<std::int64_t> Values::get<std::int64_t>(std::string_view) const;
extern template std::optional<double> Values::get<double>(std::string_view) const;
extern template std::optional<std::string> Values::get<std::string>(std::string_view) const;
extern template std::optional<Size> Values::get<Size>(std::string_view) const;
extern template std::optional<std::filesystem::path> Values::get<std::filesystem::path>(std::string_view) const;
extern template std::optional<List> Values::get<List>(std::string_view) const;

}  // namespace velorinth::options
