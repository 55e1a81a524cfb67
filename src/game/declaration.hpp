// The game's command line as declarations only: the options `velorinth` parses and prints its help
// from, and its manual page built from them. Kept apart from the launch sequence in a library of
// its own, which links nothing but the options library, so the page can be written at build time.
#pragma once

#include "options/manual.hpp"
#include "options/options.hpp"

namespace velorinth {

// The declaration of the game's options: `calibrate` and `screenshots`, both command line only.
options::Builder game_options();

// The game's manual page, velorinth(6), over `game_options()`.
options::Manual game_manual();

}  // namespace velorinth
