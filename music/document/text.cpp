// Unicode-aware trimming and word splitting over UTF-8 text. Invalid UTF-8 is
// never decoded: only the exact byte sequences of white-space characters match.
#include "music/document/text.hpp"

namespace velorinth::music {

namespace {

// Finds white space in UTF-8 text through two probes, one looking forward from an index and one
// looking back from an end, which return the byte length of a match or 0. Trimming and word
// splitting are loops that advance by that length and stop at 0. They return views into the
// caller's text, which must outlive them, whereas split_lines returns copies.
unsigned char byte_at(std::string_view text, std::size_t index) {
    // char may be signed, and a byte such as 0xE2 would then be negative and never equal the
    // constants it is compared with.
    return static_cast<unsigned char>(text[index]);
}

bool is_ascii_whitespace(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Three-byte sequences E1..E3 xx xx that are white space: U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_three_byte_whitespace(unsigned char a, unsigned char b, unsigned char c) {
    if (a == 0xE1) return b == 0x9A && c == 0x80;
    if (a == 0xE2) {
        // U+2028 is encoded as E2 80 A8, and U+205F as E2 81 9F, which is why the second byte
        // picks the set to test.
        if (b == 0x80) return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF;
        return b == 0x81 && c == 0x9F;
    }
    if (a == 0xE3) return b == 0x80 && c == 0x80;
    return false;
}

}  // namespace

std::size_t whitespace_length_at(std::string_view text, std::size_t index) {
    // Returning 0 at the end of the text is what stops the trimming loop on input that is all
    // white space.
    if (index >= text.size()) return 0;
    unsigned char a = byte_at(text, index);
    if (is_ascii_whitespace(a)) return 1;
    if (a == 0xC2 && index + 1 < text.size()) {
        unsigned char b = byte_at(text, index + 1);
        return (b == 0x85 || b == 0xA0) ? 2 : 0;
    }
    // A sequence cut off by the end of the text fails the size check and counts as ordinary text.
    if (a >= 0xE1 && a <= 0xE3 && index + 2 < text.size()) {
        return is_three_byte_whitespace(a, byte_at(text, index + 1), byte_at(text, index + 2)) ? 3 : 0;
    }
    return 0;
}

std::size_t whitespace_length_before(std::string_view text, std::size_t end) {
    if (end == 0 || end > text.size()) return 0;
    // The shorter forms can be tried first, because an ASCII byte never occurs inside a multi-byte
    // UTF-8 character.
    if (is_ascii_whitespace(byte_at(text, end - 1))) return 1;
    if (end >= 2 && byte_at(text, end - 2) == 0xC2) {
        unsigned char b = byte_at(text, end - 1);
        if (b == 0x85 || b == 0xA0) return 2;
    }
    if (end >= 3 && is_three_byte_whitespace(byte_at(text, end - 3), byte_at(text, end - 2), byte_at(text, end - 1))) {
        return 3;
    }
    return 0;
}

std::string_view trim_start(std::string_view text) {
    std::size_t index = 0;
    while (std::size_t length = whitespace_length_at(text, index))
        index += length;
    return text.substr(index);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (std::size_t length = whitespace_length_before(text, end))
        end -= length;
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

bool is_blank(std::string_view text) {
    return trim_start(text).empty();
}

bool starts_with_whitespace(std::string_view text) {
    return whitespace_length_at(text, 0) > 0;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t index = 0;
    while (index < text.size()) {
        if (std::size_t length = whitespace_length_at(text, index)) {
            index += length;
            continue;
        }
        std::size_t start = index;
        // Steps byte by byte, yet does not split a valid character: a match starts with an ASCII
        // or lead byte, never with a continuation byte.
        while (index < text.size() && whitespace_length_at(text, index) == 0)
            ++index;
        words.push_back(text.substr(start, index - start));
    }
    return words;
}

// For "title  Dawn" it returns "title" and leaves "Dawn". On blank input both are empty.
std::string_view first_word(std::string_view text, std::string_view& rest) {
    text = trim_start(text);
    std::size_t index = 0;
    while (index < text.size() && whitespace_length_at(text, index) == 0)
        ++index;
    rest = trim_start(text.substr(index));
    return text.substr(0, index);
}

// "a\r\nb\n" gives {"a", "b"}: the final newline adds no empty line, and empty text gives no lines
// at all.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t newline = text.find('\n', start);
        if (newline == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::size_t end = newline;
        if (end > start && text[end - 1] == '\r') --end;
        lines.emplace_back(text.substr(start, end - start));
        start = newline + 1;
    }
    return lines;
}

}  // namespace velorinth::music
