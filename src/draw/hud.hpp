// The fight HUD (shards, resonance, grazes, the warden block, song progress,
// the phase banner and the rule-change notice) and the two widgets every menu
// uses: the vertical menu list and the footer line of key hints.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "draw/paint.hpp"
#include "fight/battle.hpp"

namespace velorinth {

// Everything drawn over a running fight; it reads the battle and changes nothing.
void draw_hud(const Pen& pen, const Battle& battle, float clock);

// A centred vertical menu: entry i's line is centred on position.x with its top
// at position.y + spacing i. An index past the end highlights nothing.
void draw_list(const Pen& pen, std::span<const std::string_view> items, std::size_t selected, Vec2 position,
               float spacing, Rgba highlight, float clock);

// The footer line's top lies this far above the bottom of the visible area.
inline constexpr float FOOTER_RISE = 26.0f;
// One line of key hints at the bottom centre.
void draw_footer(const Pen& pen, std::string_view text);

}  // namespace velorinth
