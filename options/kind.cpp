// What each kind of option accepts, how it names what it expects, and its help placeholder.
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "options/options.hpp"

namespace velorinth::options {
namespace {

// Converts option text into typed values and describes in words what each kind accepts.
// parse_value switches on the kind's tag and hands the text to a helper that returns nullopt for
// anything it refuses; integers and numbers must then also lie within the kind's bounds. The
// describing functions switch on the same tag and take their range wording from range_text. Lists
// recurse into their first item kind, both when parsing and when describing. Nothing is shared
// between calls, so the order of calls does not matter.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Only ASCII capitals in `text` are folded; `lower` has to be in lower case already or it can
// never match.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

std::optional<bool> parse_flag(std::string_view text) {
    for (const std::string_view yes : {"true", "1", "yes", "on"}) {
        if (equals_ignoring_case(text, yes)) return true;
    }
    for (const std::string_view no : {"false", "0", "no", "off"}) {
        if (equals_ignoring_case(text, no)) return false;
    }
    return std::nullopt;
}

// Decimal digits only, no sign; overflow of 64 bits unsigned is a failure.
std::optional<std::uint64_t> parse_digits(std::string_view digits) {
    // This also refuses a lone "+" or "-", since parse_integer strips the sign before calling.
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because unsigned arithmetic would wrap silently. With value
        // 1844674407370955161 a digit 5 still fits and gives the 64-bit maximum, but for a digit 6
        // the limit drops to 1844674407370955160 and the text is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const auto magnitude = parse_digits(text);
    if (!magnitude) return std::nullopt;
    constexpr auto LARGEST = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further than the positive: 9223372036854775808 is valid only
    // after a minus. That magnitude is returned as min() directly, because negating it as a signed
    // value would overflow.
    if (negative) {
        if (*magnitude > LARGEST + 1) return std::nullopt;
        if (*magnitude == LARGEST + 1) return std::numeric_limits<std::int64_t>::min();
        return -static_cast<std::int64_t>(*magnitude);
    }
    if (*magnitude > LARGEST) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
}

// Plain decimal notation only: [sign] digits [. digits] [e [sign] digits], with digits on at least
// one side of the point. Names such as "inf" and "nan" and hexadecimal forms are refused here,
// so every accepted number is finite unless it overflows, which is refused below.
std::optional<double> parse_number(std::string_view text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // The conversion starts here, past the sign, because std::from_chars does not accept a leading
    // plus. The minus is applied to the result at the end.
    const std::size_t mantissa_start = at;
    std::size_t integer_digits = 0, fraction_digits = 0;
    while (at < text.size() && is_digit(text[at]))
        ++at, ++integer_digits;
    // Without a point this stays at text.size(), an index the later digit scan never reaches, so
    // nothing is skipped there.
    std::size_t point = text.size();
    if (at < text.size() && text[at] == '.') {
        point = at++;
        while (at < text.size() && is_digit(text[at]))
            ++at, ++fraction_digits;
    }
    // Accepts "5." and ".5" but refuses "." and an empty text.
    if (integer_digits + fraction_digits == 0) return std::nullopt;
    const std::size_t mantissa_end = at;
    long long exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool exponent_negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent_negative = text[at++] == '-';
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (at == text.size()) return std::nullopt;
        for (; at < text.size(); ++at) {
            if (!is_digit(text[at])) return std::nullopt;
            // Stops accumulating once the exponent reaches 100000, so it never exceeds 999999 and
            // cannot overflow however many digits follow. Those digits are still checked.
            if (exponent < 100000) exponent = exponent * 10 + (text[at] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    // Anything left over after the number, such as a unit or a space, refuses the whole text.
    if (at != text.size()) return std::nullopt;

    double value = 0;
    const char* first = text.data() + mantissa_start;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) {
        // Out of range is either too large (refused: not finite) or too small to represent,
        // which rounds to zero. The decimal order of the first significant digit tells them apart.
        long long order = 0;
        bool found = false;
        long long position = 0;  // digits seen before the point count down from integer_digits
        for (std::size_t i = mantissa_start; i < mantissa_end; ++i) {
            if (i == point) continue;
            if (text[i] != '0') {
                // The power of ten of the first nonzero digit. In "0.001e-400" there is one
                // integer digit and three zeros come first, so order is 1 - 1 - 3 = -3; adding the
                // exponent gives -403, and the value becomes zero. For "1e400" the sum is 400, and
                // it is refused.
                order = static_cast<long long>(integer_digits) - 1 - position;
                found = true;
                break;
            }
            ++position;
        }
        if (found && order + exponent >= 0) return std::nullopt;
        value = 0.0;
    } else if (error != std::errc{} || end != last) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

// Splits at the first x of either case. A second x falls into the height and fails there as a
// non-digit, as does a sign on either side. Zero is accepted, so "0x0" is a valid size.
std::optional<Size> parse_size(std::string_view text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    const auto width = parse_digits(text.substr(0, x));
    const auto height = parse_digits(text.substr(x + 1));
    constexpr auto LARGEST = std::numeric_limits<std::uint32_t>::max();
    if (!width || !height || *width > LARGEST || *height > LARGEST) return std::nullopt;
    return Size{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

// Both bounds are inclusive, and an absent bound does not limit that side.
template <typename T>
bool within(T value, const std::optional<T>& min, const std::optional<T>& max) {
    return (!min || value >= *min) && (!max || value <= *max);
}

std::string join_choices(const std::vector<std::string>& words) {
    return fmt::format("{}", fmt::join(words, " | "));
}

// With neither bound set the result is empty, which callers take to mean there is no range to
// mention.
template <typename T>
std::string range_of(const std::optional<T>& min, const std::optional<T>& max) {
    if (min && max) return fmt::format("from {} to {}", *min, *max);
    if (min) return fmt::format("from {}", *min);
    if (max) return fmt::format("up to {}", *max);
    return {};
}

}  // namespace

// Returns nullopt for every refusal without saying why; expectation supplies the wording for what
// would have been accepted.
std::optional<Value> parse_value(const Kind& kind, std::string_view text) {
    switch (kind.tag) {
        case Kind::Tag::Flag:
            if (const auto flag = parse_flag(text)) return Value{*flag};
            return std::nullopt;
        case Kind::Tag::Text:
            if (text.empty()) return std::nullopt;
            return Value{std::string(text)};
        case Kind::Tag::Integer: {
            const auto integer = parse_integer(text);
            if (!integer || !within(*integer, kind.integer_min, kind.integer_max)) return std::nullopt;
            return Value{*integer};
        }
        case Kind::Tag::Number: {
            const auto number = parse_number(text);
            if (!number || !within(*number, kind.number_min, kind.number_max)) return std::nullopt;
            return Value{*number};
        }
        case Kind::Tag::Choice:
            // Choices match exactly, including case, unlike the flag words.
            for (const auto& word : kind.choices) {
                if (word == text) return Value{Choice{word}};
            }
            return std::nullopt;
        case Kind::Tag::Size:
            if (const auto size = parse_size(text)) return Value{*size};
            return std::nullopt;
        case Kind::Tag::Path:
            if (text.empty()) return std::nullopt;
            return Value{std::filesystem::path(text)};
        case Kind::Tag::List: {
            // The kind of the elements is the first entry of `item`; without one there is nothing
            // to parse them with, and front() would be undefined.
            if (kind.item.empty()) return std::nullopt;
            List list;
            // Each piece between commas goes back through parse_value, and one refused piece
            // refuses the whole list. For integer items "1,2" gives two values, while "1,,2" and
            // "1," fail on the empty piece. A text item can therefore never contain a comma.
            for (;;) {
                const std::size_t comma = text.find(',');
                auto item = parse_value(kind.item.front(), text.substr(0, comma));
                if (!item) return std::nullopt;
                list.items.push_back(std::move(*item));
                if (comma == std::string_view::npos) break;
                text.remove_prefix(comma + 1);
            }
            return Value{std::move(list)};
        }
    }
    return std::nullopt;
}

std::string range_text(const Kind& kind) {
    switch (kind.tag) {
        case Kind::Tag::Integer:
            return range_of(kind.integer_min, kind.integer_max);
        case Kind::Tag::Number:
            return range_of(kind.number_min, kind.number_max);
        default:
            return {};
    }
}

// A list appends the wording of its item kind, so integers from 1 to 8 read "a comma-separated
// list, each item an integer from 1 to 8".
std::string expectation(const Kind& kind) {
    switch (kind.tag) {
        case Kind::Tag::Flag:
            return "true or false (also 1/0, yes/no, on/off)";
        case Kind::Tag::Text:
            return "non-empty text";
        case Kind::Tag::Integer:
        case Kind::Tag::Number: {
            std::string text = kind.tag == Kind::Tag::Integer ? "an integer" : "a number";
            if (const auto range = range_text(kind); !range.empty()) text += " " + range;
            return text;
        }
        case Kind::Tag::Choice:
            return "one of " + join_choices(kind.choices);
        case Kind::Tag::Size:
            return "a size like 1280x720";
        case Kind::Tag::Path:
            return "a path";
        case Kind::Tag::List:
            return "a comma-separated list, each item " +
                   (kind.item.empty() ? std::string() : expectation(kind.item[0]));
    }
    return {};
}

// The empty result for a flag is what makes value_label leave out the value. A list repeats its
// item's word, so integers show as "N,N,…".
std::string placeholder(const Kind& kind) {
    switch (kind.tag) {
        case Kind::Tag::Flag:
            return {};
        case Kind::Tag::Text:
            return "TEXT";
        case Kind::Tag::Integer:
            return "N";
        case Kind::Tag::Number:
            return "NUMBER";
        case Kind::Tag::Choice:
            return "CHOICE";
        case Kind::Tag::Size:
            return "WxH";
        case Kind::Tag::Path:
            return "PATH";
        case Kind::Tag::List: {
            const std::string inner = kind.item.empty() ? std::string() : placeholder(kind.item[0]);
            return inner + "," + inner + ",\u2026";
        }
    }
    return {};
}

// Kinds with neither choices nor bounds give an empty note, which option_notes drops. A list
// always has one: integers from 1 to 8 give "comma-separated, from 1 to 8".
std::string kind_note(const Kind& kind) {
    switch (kind.tag) {
        case Kind::Tag::Choice:
            return "one of: " + join_choices(kind.choices);
        case Kind::Tag::List: {
            const std::string inner = kind.item.empty() ? std::string() : kind_note(kind.item[0]);
            return inner.empty() ? "comma-separated" : "comma-separated, " + inner;
        }
        default:
            return range_text(kind);
    }
}

}  // namespace velorinth::options
