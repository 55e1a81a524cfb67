// The fight HUD: shards, resonance, grazes, the warden block, song progress,
// the phase banner and the rule-change notice. (The menu list and the footer
// are in menu.hpp.)
#pragma once

#include "draw/paint.hpp"
#include "fight/battle.hpp"

namespace velorinth {

// Everything drawn over a running fight; it reads the battle and changes nothing.
void draw_hud(const Pen& pen, const Battle& battle, float clock);

}  // namespace velorinth
