// The game's icon: the soul's hexagon in the logo's colours, drawn by the Pen like every other
// picture. A build tool draws it at the icon theme's sizes; the window shows the same pixels.
#pragma once

#include <cstdint>

#include "draw/paint.hpp"

namespace velorinth {

// The icon on a square target of `pixels` pixels, transparent outside the badge. The Pen must be
// the target's, whose visible area is the square of +-480 units around the centre.
void draw_icon(const Pen& pen, std::uint32_t pixels);

}  // namespace velorinth
