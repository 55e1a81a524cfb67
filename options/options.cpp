// Declaring options, checking the declaration, and parsing arguments into values.
#include "options/options.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "options/text.hpp"

namespace velorinth::options {
namespace {

// Lowercase ASCII letters, digits and single dashes, starting with a letter, not ending with a dash.
bool is_valid_name(std::string_view name) {
    // The empty check comes first because front() and back() need at least one character. Passing
    // here also means the loop starts on a letter, so `previous` is a real character before a dash
    // can appear.
    if (name.empty() || name.front() < 'a' || name.front() > 'z' || name.back() == '-') return false;
    char previous = 0;
    for (const char c : name) {
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // A dash passes only when the character before it was not a dash: "max-hp" is accepted,
        // "max--hp" fails at its second dash.
        if (!letter_or_digit && !(c == '-' && previous != '-')) return false;
        previous = c;
    }
    return true;
}

// Uppercase is allowed here, unlike in long names, and letters are later compared exactly, so -v
// and -V can be two different options.
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Returns the first problem that makes a kind unusable, or nothing when it is sound. Kinds without
// bounds, choices or an item have nothing to check and fall to the default case.
std::optional<DeclarationError::Problem> check_kind(const Kind& kind) {
    using Problem = DeclarationError::Problem;
    switch (kind.tag) {
        case Kind::Tag::Choice: {
            if (kind.choices.empty()) return Problem::BadChoices;
            for (std::size_t i = 0; i < kind.choices.size(); ++i) {
                if (kind.choices[i].empty()) return Problem::BadChoices;
                // Each word is compared only with those before it, which covers every pair once;
                // the words "a", "b", "a" fail when i is 2 and j is 0.
                for (std::size_t j = 0; j < i; ++j) {
                    if (kind.choices[i] == kind.choices[j]) return Problem::BadChoices;
                }
            }
            return std::nullopt;
        }
        case Kind::Tag::Integer:
            // Only a range with both ends set can be empty. Equal ends are fine: 5 to 5 admits
            // exactly 5.
            if (kind.integer_min && kind.integer_max && *kind.integer_min > *kind.integer_max)
                return Problem::EmptyRange;
            return std::nullopt;
        case Kind::Tag::Number: {
            // A NaN end admits nothing, so it counts as empty too.
            const bool bad_min = kind.number_min && std::isnan(*kind.number_min);
            const bool bad_max = kind.number_max && std::isnan(*kind.number_max);
            // This has to be tested apart from the order of the ends, because any comparison with
            // NaN is false and `min > max` would let it through.
            if (bad_min || bad_max) return Problem::EmptyRange;
            if (kind.number_min && kind.number_max && *kind.number_min > *kind.number_max) return Problem::EmptyRange;
            return std::nullopt;
        }
        case Kind::Tag::List:
            // The size is tested first so that item[0] is read only when it exists.
            if (kind.item.size() != 1 || kind.item[0].tag == Kind::Tag::Flag || kind.item[0].tag == Kind::Tag::List) {
                return Problem::NestedList;
            }
            // The item's own range or choices are checked by the same rules. The recursion goes
            // one level deep at most, since a list inside a list was refused just above.
            return check_kind(kind.item[0]);
        default:
            return std::nullopt;
    }
}

// A list of paths counts as a path. The empty check matters because `build` calls this before
// `check_kind` has made sure that a list has an item.
bool is_path_kind(const Kind& kind) {
    return kind.tag == Kind::Tag::Path ||
           (kind.tag == Kind::Tag::List && !kind.item.empty() && kind.item[0].tag == Kind::Tag::Path);
}

// How an option is named in a message from `source`.
std::string option_label(std::string_view name, Source source) {
    // On the command line the name is shown as it is typed, --count; for other sources it is shown
    // quoted, "count".
    if (source == Source::CommandLine) return fmt::format("--{}", escape_invalid_utf8(name));
    return fmt::format("\"{}\"", escape_invalid_utf8(name));
}

// Fills in what every parse error has. `value` and `expected` stay empty, and `apply` sets them
// for BadValue, the one problem whose message uses them.
ParseError parse_error(Source source, ParseError::Problem problem, std::string_view subject) {
    return ParseError{
        .source = source, .problem = problem, .subject = std::string(subject), .value = {}, .expected = {}};
}

}  // namespace

std::string_view source_name(Source source) {
    switch (source) {
        case Source::CommandLine:
            return "command line";
        case Source::PageAddress:
            return "page address";
        case Source::Runtime:
            return "runtime";
    }
    return "command line";
}

// Defined here rather than in the class because comparing the items needs the complete `Value`
// type, which the header defines only after `List`.
bool List::operator==(const List& other) const {
    return items == other.items;
}

// Everything not passed in keeps its default, including the scope Any, so a path option also needs
// with_scope(Scope::NativeOnly) before `build` accepts it.
OptionSpec OptionSpec::make(std::string name, Kind kind) {
    OptionSpec spec;
    spec.name = std::move(name);
    spec.kind = std::move(kind);
    return spec;
}
OptionSpec& OptionSpec::with_help(std::string text) {
    help = std::move(text);
    return *this;
}
OptionSpec& OptionSpec::with_value_name(std::string text) {
    value_name = std::move(text);
    return *this;
}
OptionSpec& OptionSpec::with_short(char letter) {
    short_letter = letter;
    return *this;
}
OptionSpec& OptionSpec::with_default(std::string text) {
    default_text = std::move(text);
    return *this;
}
OptionSpec& OptionSpec::with_repeatable(bool on) {
    repeatable = on;
    return *this;
}
OptionSpec& OptionSpec::with_destructive(bool on) {
    destructive = on;
    return *this;
}
OptionSpec& OptionSpec::with_cheat(bool on) {
    cheat = on;
    return *this;
}
OptionSpec& OptionSpec::with_scope(Scope where) {
    scope = where;
    return *this;
}

std::string DeclarationError::message() const {
    // The subject can be the very name that was refused, so it may hold any bytes and is escaped
    // before it goes into a message.
    const std::string shown = escape_invalid_utf8(subject);
    switch (problem) {
        case Problem::BadName:
            return fmt::format(
                "option name \"{}\" must be lowercase letters, digits and single dashes, starting with a letter",
                shown);
        case Problem::BuiltIn:
            return fmt::format("option \"{}\" is built in", shown);
        case Problem::BadShortLetter:
            return fmt::format("short option '{}' must be an ASCII letter", shown);
        case Problem::ShortUsedTwice:
            return fmt::format("short option '{}' is used twice", shown);
        case Problem::DeclaredTwice:
            return fmt::format("option \"{}\" is declared twice", shown);
        case Problem::PathNotNativeOnly:
            return fmt::format("path option \"{}\" must be NativeOnly: paths never come from a link", shown);
        case Problem::BadChoices:
            return fmt::format("option \"{}\" needs distinct, non-empty choices", shown);
        case Problem::EmptyRange:
            return fmt::format("option \"{}\" has an empty range", shown);
        case Problem::NestedList:
            return fmt::format("option \"{}\" is a list of flags or lists", shown);
        case Problem::BadDefault:
            return fmt::format("the default of option \"{}\" does not fit its kind", shown);
    }
    // Every enumerator returns above; this is reached only if `problem` holds a value outside the
    // enumeration.
    return {};
}

std::string ParseError::reason() const {
    switch (problem) {
        case Problem::UnknownOption:
            return "unknown option " + option_label(subject, source);
        case Problem::UnknownShort:
            return fmt::format("unknown option -{}", escape_invalid_utf8(subject));
        case Problem::UnexpectedArgument:
            return fmt::format("unexpected argument \"{}\"", escape_invalid_utf8(subject));
        case Problem::NotUtf8:
            return fmt::format("argument \"{}\" is not valid UTF-8", escape_invalid_utf8(subject));
        case Problem::NeedsValue:
            return option_label(subject, source) + " needs a value";
        case Problem::PageOnly:
            return option_label(subject, source) + " is only available in a page address";
        case Problem::NativeOnly:
            return option_label(subject, source) + " is only available on the command line";
        case Problem::BadValue:
            // With the value "x" for an integer option "count" from the command line, this starts:
            // bad value "x" for --count, expected.
            return fmt::format("bad value \"{}\" for {}, expected {}", escape_invalid_utf8(value),
                               option_label(subject, source), expected);
        case Problem::GivenTwice:
            return option_label(subject, source) + " given more than once";
    }
    return {};
}

std::string ParseError::message() const {
    return fmt::format("{}: {}", source_name(source), reason());
}

Builder& Builder::about(std::string text) {
    about_text = std::move(text);
    return *this;
}

// Nothing is checked here; mistakes in the declaration surface when `build` runs, so options can
// be chained without handling errors in between.
Builder& Builder::option(OptionSpec spec) {
    specs.push_back(std::move(spec));
    return *this;
}

// Checks the options in the order they were declared and stops at the first problem. Accepted ones
// are copied into `options`, so the builder itself is unchanged and can be extended and built
// again.
std::expected<Options, DeclarationError> Builder::build() const {
    using Problem = DeclarationError::Problem;
    auto fail = [](Problem problem, std::string subject) {
        return std::unexpected(DeclarationError{.problem = problem, .subject = std::move(subject)});
    };
    Options options{.program = program, .about_text = about_text, .specs = {}, .defaults = {}};
    for (const OptionSpec& spec : specs) {
        if (!is_valid_name(spec.name)) return fail(Problem::BadName, spec.name);
        if (spec.name == "help") return fail(Problem::BuiltIn, spec.name);
        if (spec.short_letter) {
            const char letter = *spec.short_letter;
            if (!is_ascii_letter(letter)) return fail(Problem::BadShortLetter, std::string(1, letter));
            if (letter == 'h') return fail(Problem::BuiltIn, "h");
        }
        for (const OptionSpec& earlier : options.specs) {
            // The first test is needed because two empty optionals compare equal; without it, two
            // options that both lack a short letter would count as a clash.
            if (spec.short_letter && earlier.short_letter == spec.short_letter) {
                return fail(Problem::ShortUsedTwice, std::string(1, *spec.short_letter));
            }
        }
        // `options` holds only the options accepted so far, so a match here is an earlier
        // declaration and never the spec being checked.
        if (options.find(spec.name)) return fail(Problem::DeclaredTwice, spec.name);
        if (is_path_kind(spec.kind) && spec.scope != Scope::NativeOnly)
            return fail(Problem::PathNotNativeOnly, spec.name);
        // Runs before the default is parsed, so `parse_value` is given only kinds whose range,
        // choices and item have been checked.
        if (const auto problem = check_kind(spec.kind)) return fail(*problem, spec.name);
        if (spec.default_text) {
            // Defaults are converted once, here, so a bad one stops the declaration instead of
            // showing up later in a parse.
            auto value = parse_value(spec.kind, *spec.default_text);
            if (!value) return fail(Problem::BadDefault, spec.name);
            options.defaults.emplace(spec.name, std::move(*value));
        }
        options.specs.push_back(spec);
    }
    return options;
}

// Returns a pointer into `specs`, or null when there is no such name. It stays valid only as long
// as `specs` is not changed and the Options object lives.
const OptionSpec* Options::find(std::string_view name) const {
    const auto found = std::ranges::find(specs, name, &OptionSpec::name);
    return found == specs.end() ? nullptr : &*found;
}

// Every check comes before the value is stored, so a failed call leaves `values` as it was.
std::expected<void, ParseError> Options::apply(Values& values, std::string_view name,
                                               std::optional<std::string_view> value, Source source) const {
    using Problem = ParseError::Problem;
    const OptionSpec* spec = find(name);
    if (!spec) return std::unexpected(parse_error(source, Problem::UnknownOption, name));
    if (spec->scope == Scope::PageOnly && source == Source::CommandLine) {
        return std::unexpected(parse_error(source, Problem::PageOnly, name));
    }
    // NativeOnly refuses both the page address and the runtime, while PageOnly above refuses only
    // the command line, so a runtime source may set PageOnly options.
    if (spec->scope == Scope::NativeOnly && source != Source::CommandLine) {
        return std::unexpected(parse_error(source, Problem::NativeOnly, name));
    }
    Value converted{true};
    // A value that is present but empty, as in --name=, is still a value and goes through
    // conversion; only an absent one is treated as a bare flag.
    if (value) {
        auto parsed = parse_value(spec->kind, *value);
        if (!parsed) {
            ParseError error = parse_error(source, Problem::BadValue, name);
            error.value = std::string(*value);
            error.expected = expectation(spec->kind);
            return std::unexpected(std::move(error));
        }
        converted = std::move(*parsed);
    } else if (spec->kind.tag != Kind::Tag::Flag) {
        return std::unexpected(parse_error(source, Problem::NeedsValue, name));
    }
    // try_emplace creates an empty list the first time a name is given and otherwise finds the
    // existing one. It must come after the conversion, or a bad value would leave a name behind
    // with no values.
    auto [entry, inserted] = values.given.try_emplace(spec->name);
    if (!inserted && !spec->repeatable) return std::unexpected(parse_error(source, Problem::GivenTwice, name));
    entry->second.push_back(std::move(converted));
    return {};
}

// Walks the arguments from left to right and returns at the first error. The defaults are copied
// into the result but kept apart from given values, so an option with a default can still be given
// once without counting as repeated.
std::expected<Parsed, ParseError> Options::parse(std::span<const std::string_view> arguments, Source source) const {
    using Problem = ParseError::Problem;
    Parsed parsed;
    parsed.values.defaults = defaults;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!is_utf8(argument)) return std::unexpected(parse_error(source, Problem::NotUtf8, argument));
        // `build` reserves both names, so no declared option is hidden by this. Parsing goes on
        // after a help request, which means that --help followed by an unknown option is still an
        // error.
        if (argument == "--help" || argument == "-h") {
            parsed.help_requested = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        std::optional<std::string_view> value;
        if (argument.starts_with("--")) {
            const std::string_view body = argument.substr(2);
            // Only the first equals sign splits: --filter=a=b gives the name "filter" and the
            // value "a=b". Without one, `equals` is npos, the whole body is the name and `value`
            // stays absent.
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            if (equals != std::string_view::npos) value = body.substr(equals + 1);
            spec = find(name);
            if (!spec) return std::unexpected(parse_error(source, Problem::UnknownOption, name));
        } else if (argument.size() >= 2 && argument[0] == '-') {
            const std::string_view rest = argument.substr(1);
            // The whole first character is taken, not just its first byte, so an error for -é
            // names é. The argument has passed the UTF-8 check and `rest` is not empty, so the
            // length is at least 1.
            const std::string_view letter = rest.substr(0, utf8_sequence_length(rest));
            const std::string_view after = rest.substr(letter.size());
            if (letter.size() == 1) {
                const auto found = std::ranges::find(specs, std::optional<char>(letter[0]), &OptionSpec::short_letter);
                if (found != specs.end()) spec = &*found;
            }
            if (!spec) return std::unexpected(parse_error(source, Problem::UnknownShort, letter));
            if (!after.empty()) {
                // -n5 and -n=5 both give "5". One equals sign is dropped, so a value that itself
                // starts with one is written -n==5.
                if (after.front() == '=') {
                    value = after.substr(1);
                } else if (spec->kind.tag == Kind::Tag::Flag) {
                    return std::unexpected(parse_error(source, Problem::UnknownShort, rest));
                } else {
                    value = after;
                }
            }
        } else {
            return std::unexpected(parse_error(source, Problem::UnexpectedArgument, argument));
        }
        if (!value && spec->kind.tag != Kind::Tag::Flag) {
            // The next argument is taken as the value unless it starts with two dashes. A single
            // dash is let through so that --offset -5 reads as minus five; a value starting with
            // two dashes has to be written after an equals sign.
            if (i + 1 == arguments.size() || arguments[i + 1].starts_with("--")) {
                return std::unexpected(parse_error(source, Problem::NeedsValue, spec->name));
            }
            // Advancing `i` consumes the value, so the loop does not read it again as an option.
            // That also skips the loop's UTF-8 check, hence the one on the next line.
            value = arguments[++i];
            if (!is_utf8(*value)) return std::unexpected(parse_error(source, Problem::NotUtf8, *value));
        }
        if (auto applied = apply(parsed.values, spec->name, value, source); !applied) {
            return std::unexpected(std::move(applied.error()));
        }
    }
    return parsed;
}

std::vector<std::string_view> arguments_of(int argc, const char* const* argv) {
    std::vector<std::string_view> arguments;
    // Stops at a null entry as well as at `argc`, and an `argc` of 0 or 1 gives an empty list. The
    // views point at the caller's strings, which must outlive them.
    for (int i = 1; i < argc && argv[i] != nullptr; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

std::expected<Parsed, ParseError> Options::parse_env(int argc, const char* const* argv) const {
    const auto arguments = arguments_of(argc, argv);
    return parse(arguments, Source::CommandLine);
}

// Defaults are not included, so an option that was not given yields an empty span. The span views
// the stored list, so applying another value to the same name can invalidate it.
std::span<const Value> Values::all(std::string_view name) const {
    const auto found = given.find(name);
    if (found == given.end()) return {};
    return found->second;
}

namespace {

// Reads a stored value as T, allowing a few harmless changes of type: a choice or path as a
// string, text as a path, an integer as a double. Other types must match exactly, so a double is
// not read as an integer.
template <typename T>
std::optional<T> convert(const Value& value) {
    const auto& data = value.data;
    if constexpr (std::is_same_v<T, std::string>) {
        if (const auto* text = std::get_if<std::string>(&data)) return *text;
        if (const auto* choice = std::get_if<Choice>(&data)) return choice->word;
        if (const auto* path = std::get_if<std::filesystem::path>(&data)) return path->string();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        if (const auto* path = std::get_if<std::filesystem::path>(&data)) return *path;
        if (const auto* text = std::get_if<std::string>(&data)) return std::filesystem::path(*text);
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, double>) {
        if (const auto* number = std::get_if<double>(&data)) return *number;
        if (const auto* integer = std::get_if<std::int64_t>(&data)) return static_cast<double>(*integer);
        return std::nullopt;
    } else {
        if (const auto* exact = std::get_if<T>(&data)) return *exact;
        return std::nullopt;
    }
}

}  // namespace

template <typename T>
std::optional<T> Values::get(std::string_view name) const {
    // The last given value wins. If it cannot be read as T the result is empty, even when a
    // default exists: the default is used only for options that were not given.
    if (const auto found = given.find(name); found != given.end() && !found->second.empty()) {
        return convert<T>(found->second.back());
    }
    if (const auto found = defaults.find(name); found != defaults.end()) return convert<T>(found->second);
    return std::nullopt;
}

// An option that is unknown, or whose value is not a bool, also gives false.
bool Values::flag(std::string_view name) const {
    return get<bool>(name).value_or(false);
}

// The body of `get` is visible only in this file, so each supported T is instantiated here. A new
// T needs a line here and a matching extern line in the header.
template std::optional<bool> Values::get<bool>(std::string_view) const;
template std::optional<std::int64_t> Values::get<std::int64_t>(std::string_view) const;
template std::optional<double> Values::get<double>(std::string_view) const;
template std::optional<std::string> Values::get<std::string>(std::string_view) const;
template std::optional<Size> Values::get<Size>(std::string_view) const;
template std::optional<std::filesystem::path> Values::get<std::filesystem::path>(std::string_view) const;
template std::optional<List> Values::get<List>(std::string_view) const;

}  // namespace velorinth::options
