// Number readers with the decimal syntax of a plain float literal: optional sign,
// digits with an optional fraction and exponent. Hexadecimal floats, surrounding
// blanks and every value that is not a finite float ("nan", "inf", a literal
// beyond the float range such as 1e39) are refused: nothing downstream of the
// parser has to defend itself against a number that is not a number.
#include "music/track/numbers.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace velorinth::music {

namespace {

// A plain range test does not depend on the locale and is well defined for negative char values,
// which std::isdigit is not.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Expects the sign to be stripped already. One index moves left to right through digits, fraction
// and exponent, and the text passes only if that index ends at its end. This is what keeps out
// "nan" and "inf", which std::from_chars would accept.
bool is_decimal_literal(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i]))
            ++i, ++digits;
    }
    // Digits on either side of the point count together, so "5." and ".5" pass while "." and "e5"
    // fail.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i]))
            ++i, ++exponent_digits;
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused.
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

std::optional<float> read_float(std::string_view token) {
    bool negative = false;
    std::string_view body = token;
    // std::from_chars takes no leading "+", so the sign is cut off here and applied at the end.
    // Only one is removed; "+-1" fails the literal check.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (!is_decimal_literal(body)) return std::nullopt;
    float value = 0.0f;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    // std::from_chars gives the same error for too large and too small and leaves the value
    // untouched, so the text is read again as a double to tell them apart: 1e-60 narrows to 0,
    // while 1e400 becomes infinity and is refused.
    if (error == std::errc::result_out_of_range) {
        // Underflow reads as zero, as a float literal would; overflow is no number at all.
        std::string copy(body);
        errno = 0;
        // strtod needs a terminating null, which a string_view does not promise; hence the copy.
        value = static_cast<float>(std::strtod(copy.c_str(), nullptr));
        if (!std::isfinite(value)) return std::nullopt;
    } else if (error != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace

std::expected<float, std::string> parse_float(std::string_view token, std::string_view label) {
    if (auto value = read_float(token)) return *value;
    return std::unexpected(fmt::format("invalid number for {}: '{}'", label, token));
}

bool reads_as_number(std::string_view token) {
    return read_float(token).has_value();
}

// Empty text, a lone "+" and any "-" give nothing; leading zeros are harmless. `max` is inclusive
// and must be at least 9, because the unsigned `max - digit` below would otherwise wrap.
std::optional<std::uint64_t> parse_whole(std::string_view token, std::uint64_t max) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : token) {
        if (!is_digit(c)) return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests the limit before multiplying, so the value cannot overflow. With max 255 and value
        // 25, digit 5 passes (250 / 10 = 25) and digit 6 is refused (249 / 10 = 24).
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::expected<std::uint32_t, std::string> parse_positive(std::string_view token, std::string_view label) {
    auto value = parse_whole(token, std::numeric_limits<std::uint32_t>::max());
    if (!value || *value == 0) {
        return std::unexpected(fmt::format("invalid positive integer for {}: '{}'", label, token));
    }
    // The narrowing loses nothing, since parse_whole was capped at the uint32 maximum.
    return static_cast<std::uint32_t>(*value);
}

std::expected<std::uint32_t, std::string> parse_index(std::string_view token, std::string_view label) {
    auto value = parse_whole(token, std::numeric_limits<std::uint32_t>::max());
    if (!value) return std::unexpected(fmt::format("invalid index for {}: '{}'", label, token));
    return static_cast<std::uint32_t>(*value);
}

// An empty token reads as false, and the words are case-sensitive: "True" is an error.
std::expected<bool, std::string> parse_bool(std::string_view token, std::string_view label) {
    if (token == "1" || token == "on" || token == "yes" || token == "true") return true;
    if (token.empty() || token == "0" || token == "no" || token == "off" || token == "false") return false;
    return std::unexpected(fmt::format("invalid bool for {}: '{}'", label, token));
}

// Splits at the first slash: "3/2" gives 1.5, while "1/2/3" leaves "2/3" as the denominator, which
// parse_float refuses.
std::expected<float, std::string> parse_ratio(std::string_view token) {
    std::size_t slash = token.find('/');
    if (slash == std::string_view::npos) return parse_float(token, "ratio");
    auto numerator = parse_float(token.substr(0, slash), "ratio numerator");
    if (!numerator) return numerator;
    auto denominator = parse_float(token.substr(slash + 1), "ratio denominator");
    if (!denominator) return denominator;
    // Also catches "-0" and denominators that underflow to zero, such as 1e-60.
    if (*denominator == 0.0f) return std::unexpected(std::string("ratio has zero denominator"));
    const float ratio = *numerator / *denominator;
    // Two finite parts can still divide beyond the float range (1e30/1e-30).
    if (!std::isfinite(ratio)) return std::unexpected(fmt::format("invalid number for ratio: '{}'", token));
    return ratio;
}

// Must list the same words as parse_curve, or the two disagree on what a curve is.
bool is_curve_name(std::string_view word) {
    return word == "linear" || word == "ease-in" || word == "ease-out" || word == "ease";
}

std::expected<Curve, std::string> parse_curve(std::string_view word) {
    if (word == "linear") return Curve::linear();
    if (word == "ease-in") return Curve::ease_in_only();
    if (word == "ease-out") return Curve::ease_out_only();
    if (word == "ease") return Curve::ease();
    return std::unexpected(fmt::format("unknown curve '{}' (expected linear, ease-in, ease-out or ease)", word));
}

std::expected<ParamScale, std::string> parse_param_scale(const Words& args, std::string_view word) {
    if (args.size() < 2) return fail(fmt::format("@{} param needs a parameter name", word));
    ParamScale param{std::string(args[1]), 1.0f};
    if (args.size() > 2) {
        auto scale = parse_float(args[2], fmt::format("{} scale", word));
        if (!scale) return std::unexpected(scale.error());
        param.scale = *scale;
    }
    return param;
}

// Indexes the first two words unchecked, so fewer than two would read out of bounds. The first bad
// word, from left to right, decides the message.
std::expected<WavePoint, std::string> parse_point(const Words& words, std::string_view what) {
    auto x = parse_float(words[0], fmt::format("{} x", what));
    if (!x) return std::unexpected(x.error());
    auto y = parse_float(words[1], fmt::format("{} y", what));
    if (!y) return std::unexpected(y.error());
    WavePoint point{*x, *y, Curve::ease()};
    if (words.size() == 3) {
        auto curve = parse_curve(words[2]);
        if (!curve) return std::unexpected(curve.error());
        point.curve = *curve;
    }
    return point;
}

}  // namespace velorinth::music
