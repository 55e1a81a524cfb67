// Small UTF-8 helpers shared by the parser and the help: arguments are bytes from the operating
// system, but every message and every help column is counted and printed as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velorinth::options {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_utf8(std::string_view text);

// `text` with every byte that is not part of well-formed UTF-8 written as \xNN, so a message can
// show what was given without passing broken bytes on to a terminal.
std::string escape_invalid_utf8(std::string_view text);

// The number of code points in well-formed UTF-8 text (help columns are counted in characters).
std::size_t character_count(std::string_view text);

// The length in bytes of the well-formed UTF-8 sequence at the start of `text`, or 0 if there is none.
std::size_t utf8_sequence_length(std::string_view text);

}  // namespace velorinth::options
