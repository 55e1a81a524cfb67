// Line-level text helpers shared by the document container and the section
// parsers: white space is Unicode white space, so a composer's editor that
// inserts no-break or ideographic spaces does not change what a line means.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velorinth::music {

// Byte length of the white-space character that starts at `index`, or 0.
std::size_t whitespace_length_at(std::string_view text, std::size_t index);
// Byte length of the white-space character that ends just before `end`, or 0.
std::size_t whitespace_length_before(std::string_view text, std::size_t end);

std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);
bool starts_with_whitespace(std::string_view text);

// Words separated by runs of white space; views into `text`.
std::vector<std::string_view> split_whitespace(std::string_view text);

// Splits off the first word: returns it and leaves the rest (leading white space removed) in `rest`.
std::string_view first_word(std::string_view text, std::string_view& rest);

// Splits `text` into lines on "\n", dropping a "\r" just before it; a last line without "\n" still counts.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace velorinth::music
