// UTF-8 decoding one scalar value at a time; malformed bytes decode as U+FFFD
// and consume one byte, so a bad string still advances and never reads past its end.
#pragma once

#include <cstddef>
#include <string_view>

namespace velorinth::canvas {

struct CodePoint {
    char32_t value = 0;
    std::size_t size = 0;  // bytes consumed
};

constexpr CodePoint decode_utf8(std::string_view text, std::size_t at) {
    constexpr CodePoint BAD{0xFFFD, 1};
    if (at >= text.size()) return {0, 0};
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return BAD;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return BAD;
        value = (value << 6) | (next & 0x3F);
    }
    constexpr char32_t MINIMUM[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < MINIMUM[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return BAD;
    return {value, length};
}

}  // namespace velorinth::canvas
