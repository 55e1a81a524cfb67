// One headless context and canvas per test binary (creating a context costs
// far more than any single test), and helpers to draw a frame and read pixels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "canvas/canvas.hpp"
#include "canvas/headless.hpp"

namespace velorinth::canvas::testing {

struct Gpu {
    headless::Headless device;
    Canvas canvas;
};

// The shared context; aborts the test binary if it cannot be made.
Gpu& gpu();

// Draws on a cleared w x h frame (origin top left) and reads it back.
headless::Image render(std::uint32_t width, std::uint32_t height, const std::function<void(Canvas&)>& draw);

using Pixel = std::array<int, 4>;
Pixel pixel(const headless::Image& image, std::uint32_t x, std::uint32_t y);

}  // namespace velorinth::canvas::testing
