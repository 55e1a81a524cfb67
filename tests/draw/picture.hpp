// Pictures of the screens on the headless canvas at 1280 x 960 (scale 4/3,
// the design area exactly), with pixels addressed in virtual units.
#pragma once

#include <cstdint>
#include <functional>

#include "canvas/headless.hpp"
#include "draw/paint.hpp"
#include "frame.hpp"

namespace velorinth::testing {

inline constexpr std::uint32_t PICTURE_WIDTH = 1280;
inline constexpr std::uint32_t PICTURE_HEIGHT = 960;

canvas::headless::Image picture(const std::function<void(Pen&)>& draw);

// The pixel under a point given in virtual units.
Pixel at(const canvas::headless::Image& image, Vec2 point);

// Pixels in the box [from, to] (virtual units) whose red, green and blue all
// lie within tolerance of the colour's.
int count_near(const canvas::headless::Image& image, Vec2 from, Vec2 to, Rgba colour, int tolerance = 24);
// Pixels in the box.
int area(Vec2 from, Vec2 to);
// Pixels in the box that differ from black in any channel.
int count_lit(const canvas::headless::Image& image, Vec2 from, Vec2 to);
// Mean of red + green + blue over the box.
double brightness(const canvas::headless::Image& image, Vec2 from, Vec2 to);

}  // namespace velorinth::testing
