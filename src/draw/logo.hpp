// The game's name in block letters: a 5 x 7 cell font holding exactly the
// letters of VELORINTH, drawn with a shadow, a dark rim, a face that deepens
// row by row, bevels and a glint that sweeps across the word.
#pragma once

#include <string_view>
#include <vector>

#include "canvas/vec2.hpp"
#include "draw/paint.hpp"

namespace velorinth::logo {

inline constexpr int GLYPH_COLUMNS = 5;
inline constexpr int GLYPH_ROWS = 7;

// A lit cell, from the top left of the word.
struct Cell {
    int column = 0;
    int row = 0;
    friend constexpr bool operator==(Cell, Cell) = default;
};

// The lit cells of a word, letter by letter, each letter's rows top to bottom.
// A character without a glyph leaves its slot empty.
std::vector<Cell> cells(std::string_view text);
// 6 n - 1 cells for n > 0 characters (one empty column between letters), else 0.
int width_in_cells(std::string_view text);

// The word centred horizontally on centre.x with its top at centre.y, each
// cell `cell` units square.
void draw(const Pen& pen, std::string_view text, Vec2 centre, float cell, float clock, Rgba colour);

}  // namespace velorinth::logo
