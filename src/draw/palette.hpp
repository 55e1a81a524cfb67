// The colours every screen shares: the named colours of text, menus and the
// HUD, and the warden colours that the movement rules, figures and accents
// are drawn in.
#pragma once

#include "canvas/vec2.hpp"
#include "fight/warden.hpp"

namespace velorinth {

inline constexpr Rgba INK = rgb(236, 238, 255);          // headings and bright text
inline constexpr Rgba MUTED = rgb(150, 156, 196);        // labels, unselected entries
inline constexpr Rgba HINT = rgb(96, 102, 146);          // footer key hints
inline constexpr Rgba GOLD = rgb(255, 214, 120);         // the selected menu entry
inline constexpr Rgba CURSOR = rgb(255, 92, 128);        // the soul cursor, full hit markers
inline constexpr Rgba MENU_VIOLET = rgb(170, 120, 255);  // panels and backdrops of menu screens
inline constexpr Rgba TRACK = rgba(40, 36, 70, 220);     // the empty part of HUD bars
inline constexpr Rgba GLOW_GOLD = rgb(255, 220, 130);    // resonance, "ready" labels, reached goals
inline constexpr Rgba WHITE{1.0f, 1.0f, 1.0f, 1.0f};

// The colour of warden 0..6 (indices outside are clamped).
Rgba warden_colour(int warden);
// A movement rule is drawn in the colour of the warden it belongs to, whose
// index is the rule's number.
Rgba rule_colour(Rule rule);

}  // namespace velorinth
