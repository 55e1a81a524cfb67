// The number, flag, ratio and curve readers every section kind shares. Each
// returns the value or the composer-facing message naming the label and token.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/song/sound.hpp"
#include "music/track/model.hpp"

namespace velorinth::music {

// What the section parsers share: a line's words, a step's outcome, and failing with a message.
using Words = std::vector<std::string_view>;
using Result = std::expected<void, std::string>;
inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

std::expected<float, std::string> parse_float(std::string_view token, std::string_view label);
std::expected<std::uint32_t, std::string> parse_positive(std::string_view token, std::string_view label);
std::expected<bool, std::string> parse_bool(std::string_view token, std::string_view label);
std::expected<float, std::string> parse_ratio(std::string_view token);
// "invalid index for {label}" on failure.
std::expected<std::uint32_t, std::string> parse_index(std::string_view token, std::string_view label);

// A whole number in decimal digits (an optional leading "+"), or nothing when it is not one or too large.
std::optional<std::uint64_t> parse_whole(std::string_view token, std::uint64_t max);
// True when `token` reads as a number under `parse_float`.
bool reads_as_number(std::string_view token);

bool is_curve_name(std::string_view word);
std::expected<Curve, std::string> parse_curve(std::string_view word);

// "param <name> [scale]" after "@{word}" (args[0] is "param"), as "@tempo" and "@volume"
// take it; the scale is labelled "{word} scale" and is 1 when left out.
std::expected<ParamScale, std::string> parse_param_scale(const Words& args, std::string_view word);

// The point of a curve or wave from its words "<x> <y> [curve]" (two or three,
// which the caller checks); the curve is ease when left out. `what` names the
// numbers in messages ("curve" reads "curve x" and "curve y").
std::expected<WavePoint, std::string> parse_point(const Words& words, std::string_view what);

}  // namespace velorinth::music
