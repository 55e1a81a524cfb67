// The fight scene: the starfield backdrop, the arena with the floor pattern of
// the rule in force, the warden's figure, every bullet and the soul. It reads
// a Battle and never changes it; the HUD and the transient effects are drawn
// over it by their own modules.
#pragma once

#include "canvas/vec2.hpp"
#include "draw/paint.hpp"
#include "fight/battle.hpp"

namespace velorinth {

// The beat pulse at a song position in beats: 1 exactly on a beat, (1 - phase)^3
// decaying to 0 just before the next one.
float beat_pulse(float beats);

// Sky, stars, drifting lines and a slow swirl in the accent; `level` 0..1 sets
// how strongly the lines and the swirl show. `clock` is the game's animation
// clock. A glow lights the sky, beneath the stars.
void backdrop(const Pen& pen, float clock, Rgba accent, float level, const Glow& glow = {});

// One warden's emblem, about `size` units in radius; `pulse` swells it on the
// beat, `alpha` fades the whole figure.
void draw_warden_figure(const Pen& pen, int warden, Vec2 centre, float size, float clock, float pulse, float alpha);

// Where the warden stands for the rule in force: above the arena's centre for
// the continuous rules, outside its left edge for RAILS and CELLS.
Vec2 warden_figure_centre(const Motion& motion, Vec2 half_size);

// One frame of the fight, from the backdrop to the soul's hitbox dot.
void draw_fight(const Pen& pen, const Battle& battle, float clock);

}  // namespace velorinth
