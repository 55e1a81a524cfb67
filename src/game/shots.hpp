// The screenshot mode: a fixed gallery of 19 game screens, each a whole Game
// put into a chosen state, advanced six frames and drawn by the game's own
// render onto an off-screen 1280 x 960 target, then written as a PNG file.
// The games are silent, read no input and never write the save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/vec2.hpp"
#include "game/game.hpp"

namespace velorinth {

struct Shot {
    std::string_view name;  // the file stem
    Game game;
};

inline constexpr std::uint32_t SHOT_WIDTH = 1280;
inline constexpr std::uint32_t SHOT_HEIGHT = 960;
// Updates of 1/60 s each game runs before its picture is taken.
inline constexpr int SHOT_WARM_UP_FRAMES = 6;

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

// The gallery, in order: 19 games, each in the state its picture shows.
std::vector<Shot> scenes();

// Draws every shot into `directory` (created with its parents) as "{name}.png";
// the number of files written, or the message of the first failure. Files
// written before a failure stay.
std::expected<std::size_t, std::string> render_all(const std::filesystem::path& directory);

}  // namespace velorinth
