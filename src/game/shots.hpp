// The screenshot mode: a fixed gallery of 19 game screens, each a whole Game
// put into a chosen state, advanced six frames and drawn by the game's own
// render onto an off-screen 1280 x 960 target, then written as a PNG file.
// The games are silent, read no input and never write the save.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/vec2.hpp"
#include "game/game.hpp"

namespace velorinth {

// The progress the gallery shows: default settings, rooms 0..3 ranked S, A, B, A.
Save gallery_progress();

// A game in the middle of a fight against warden 0..6 on the gallery's
// progress: the battle run `beats` beats on its own (no effects, sounds or
// scene changes) with the soul swaying by `sway` and never allowed to fall,
// its events emptied, the game clock at 12 s.
Game fight(int warden, float beats, Vec2 sway);

// The busiest fight frame the game draws: Mara late in her song, the arena
// full of spirals and rings, the HUD up and the effects of the last second's
// grazes and hits still alive. What the frame benchmarks draw.
Game busiest_fight();

}  // namespace velorinth
