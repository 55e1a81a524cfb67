// The two widgets every menu screen uses: the vertical list of entries with
// its highlighted choice, and the footer line of key hints. Where a list sits
// and how far apart its entries are is chosen by the screen that draws it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "draw/paint.hpp"

namespace velorinth {

// A centred vertical menu: entry i's line is centred on position.x with its top
// at position.y + spacing i. An index past the end highlights nothing.
void draw_list(const Pen& pen, std::span<const std::string_view> items, std::size_t selected, Vec2 position,
               float spacing, Rgba highlight, float clock);

// One line of key hints at the bottom centre.
void draw_footer(const Pen& pen, std::string_view text);

}  // namespace velorinth
