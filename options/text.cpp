// UTF-8 checks for arguments and help columns.
#include "options/text.hpp"

#include <fmt/format.h>

namespace velorinth::options {

std::size_t utf8_sequence_length(std::string_view text) {
    if (text.empty()) return 0;
    // The cast matters because plain char may be signed, and bytes from 0x80 up would then compare
    // as negative numbers.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed; this also keeps the reads
    // below in bounds.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

bool is_utf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        // A zero length must end the loop, since removing nothing would repeat it forever.
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string escape_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        if (length == 0) {
            // Only one byte is skipped, so decoding resumes at the very next one: the bytes 41 FF
            // 42 become A\xFF followed by B.
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[0]));
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Continuation bytes have the form 10xxxxxx and are not counted, so é, stored as C3 A9,
        // adds one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace velorinth::options
