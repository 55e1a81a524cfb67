// The block-letter glyphs and the logo's layers.
#include "draw/logo.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "canvas/utf8.hpp"
#include "draw/palette.hpp"

namespace velorinth::logo {
namespace {

constexpr int SLOT_COLUMNS = GLYPH_COLUMNS + 1;

struct Glyph {
    char letter;
    std::array<std::string_view, GLYPH_ROWS> rows;  // '#' lit
};

constexpr std::array<Glyph, 9> GLYPHS = {{
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
}};

const Glyph* glyph_for(char32_t c) {
    for (const Glyph& glyph : GLYPHS)
        if (static_cast<char32_t>(glyph.letter) == c) return &glyph;
    return nullptr;
}

int character_count(std::string_view text) {
    int count = 0;
    for (std::size_t at = 0; at < text.size(); at += canvas::decode_utf8(text, at).size)
        ++count;
    return count;
}

// Every lit cell's place in a grid of the word's width, for the neighbour tests.
struct Lit {
    int width = 0;
    std::vector<bool> cells;  // row-major, width x GLYPH_ROWS
    bool at(int column, int row) const {
        if (column < 0 || column >= width || row < 0 || row >= GLYPH_ROWS) return false;
        return cells[static_cast<std::size_t>(row * width + column)];
    }
};

Rgba darken(Rgba c, float keep) {
    return {c.r * keep, c.g * keep, c.b * keep, c.a};
}

}  // namespace

std::vector<Cell> cells(std::string_view text) {
    std::vector<Cell> lit;
    int slot = 0;
    for (std::size_t at = 0; at < text.size(); ++slot) {
        const canvas::CodePoint cp = canvas::decode_utf8(text, at);
        at += cp.size;
        const Glyph* glyph = glyph_for(cp.value);
        if (glyph == nullptr) continue;
        for (int row = 0; row < GLYPH_ROWS; ++row)
            for (int column = 0; column < GLYPH_COLUMNS; ++column)
                if (glyph->rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == '#')
                    lit.push_back({slot * SLOT_COLUMNS + column, row});
    }
    return lit;
}

int width_in_cells(std::string_view text) {
    const int n = character_count(text);
    return n > 0 ? SLOT_COLUMNS * n - 1 : 0;
}

void draw(const Pen& pen, std::string_view text, Vec2 centre, float cell, float clock, Rgba colour) {
    const int width = width_in_cells(text);
    const std::vector<Cell> word = cells(text);
    if (width == 0 || word.empty()) return;
    const float left = centre.x - static_cast<float>(width) * cell / 2.0f;
    const float top = centre.y;
    auto corner = [&](Cell c) {
        return Vec2{left + static_cast<float>(c.column) * cell, top + static_cast<float>(c.row) * cell};
    };
    Lit lit{width, std::vector<bool>(static_cast<std::size_t>(width * GLYPH_ROWS), false)};
    for (Cell c : word)
        lit.cells[static_cast<std::size_t>(c.row * width + c.column)] = true;

    pen.glow({centre.x, centre.y + 3.5f * cell}, 0.55f * static_cast<float>(width) * cell, fade(colour, 0.2f));

    // Shadow and rim: every cell as a square 1.4 cells wide, offset down-right
    // for the shadow and centred for the rim, so the letters read as blocks.
    const float block = 1.4f * cell;
    canvas::Path shadow;
    canvas::Path rim;
    for (Cell c : word) {
        shadow.rect((corner(c) + Vec2{0.5f * cell, 0.5f * cell}) * pen.scale, Vec2{block, block} * pen.scale);
        rim.rect((corner(c) - Vec2{0.2f * cell, 0.2f * cell}) * pen.scale, Vec2{block, block} * pen.scale);
    }
    pen.fill(shadow, rgba(6, 4, 20, 190));
    Rgba rim_colour = darken(colour, 0.22f);
    rim_colour.a = colour.a + (1.0f - colour.a) * 0.78f;
    pen.fill(rim, rim_colour);

    // The face deepens from nearly white at the top row to the colour below,
    // one fill a row. An opaque cell with a lit cell below reaches half a cell
    // under it, so the row below (drawn next) meets this row's colour at its
    // soft edge instead of the dark rim: no seam between the rows.
    const float under = colour.a >= 1.0f ? 0.5f * cell : 0.0f;
    for (int row = 0; row < GLYPH_ROWS; ++row) {
        canvas::Path face;
        for (Cell c : word) {
            if (c.row != row) continue;
            const float reach = lit.at(c.column, c.row + 1) ? under : 0.0f;
            face.rect(corner(c) * pen.scale, Vec2{cell, cell + reach} * pen.scale);
        }
        if (!face.empty())
            pen.fill(face, mix(INK, colour, std::min(0.65f * static_cast<float>(row) / (GLYPH_ROWS - 1), 1.0f)));
    }

    canvas::Path lit_edges;
    canvas::Path dark_edges;
    for (Cell c : word) {
        if (!lit.at(c.column, c.row - 1)) lit_edges.rect(corner(c) * pen.scale, Vec2{cell, 0.2f * cell} * pen.scale);
        if (!lit.at(c.column, c.row + 1))
            dark_edges.rect((corner(c) + Vec2{0.0f, 0.82f * cell}) * pen.scale, Vec2{cell, 0.18f * cell} * pen.scale);
    }
    pen.fill(lit_edges, Rgba{1.0f, 1.0f, 1.0f, 0.85f});
    pen.fill(dark_edges, fade(darken(colour, 0.4f), 0.45f));

    // A diagonal glint sweeps across the word every (width + 36) / 16 seconds.
    constexpr float SWEEP_SPEED = 16.0f;  // cells per second
    constexpr float SWEEP_PAUSE = 36.0f;  // cells of travel off the word
    constexpr float SWEEP_START = 12.0f;
    constexpr float GLINT_REACH = 3.5f;
    const float s = std::fmod(SWEEP_SPEED * clock, static_cast<float>(width) + SWEEP_PAUSE) - SWEEP_START;
    for (Cell c : word) {
        const float l =
            1.0f - std::abs(0.6f * static_cast<float>(c.row) + static_cast<float>(c.column) - s) / GLINT_REACH;
        if (l > 0.0f)
            pen.fill(pen.rect_path(corner(c), {cell, cell}), Rgba{1.0f, 1.0f, 1.0f, std::min(1.0f, 0.55f * l)});
    }
}

}  // namespace velorinth::logo
