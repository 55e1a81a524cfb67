// The icon the window shows: the pixels the build drew for the icon theme at one of its sizes,
// carried in the program (a source the icon tool writes), so the window and the menu agree.
#pragma once

#include <cstdint>
#include <span>

namespace velorinth {

struct IconPixels {
    std::uint32_t size = 0;              // width and height in pixels
    std::span<const std::uint8_t> rgba;  // rows top to bottom, 8-bit RGBA, straight alpha
};

IconPixels window_icon();

}  // namespace velorinth
