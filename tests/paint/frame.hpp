// One headless context and canvas per test binary, and a helper that draws a
// Pen frame into a target and reads it back.
#pragma once

#include <array>
#include <functional>

#include "canvas/headless.hpp"
#include "draw/paint.hpp"

namespace velorinth::testing {

// The shared canvas; with_font loads the built-in typeface on first use.
canvas::Canvas& shared_canvas(bool with_font);

canvas::headless::Image draw_frame(std::uint32_t width, std::uint32_t height, const std::function<void(Pen&)>& draw,
                                   bool with_font = true);

using Pixel = std::array<int, 4>;
Pixel pixel(const canvas::headless::Image& image, std::uint32_t x, std::uint32_t y);

}  // namespace velorinth::testing
