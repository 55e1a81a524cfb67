// The menu and story screens: title, stage select, story scene, result,
// defeat, settings, help and credits. Each is a drawing of the plain state it
// shows; which screen is current and every timer belong to the game flow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "canvas/vec2.hpp"
#include "draw/paint.hpp"
#include "fight/warden.hpp"

namespace velorinth {

// The rows of the settings page and the entries of the defeat menu.
inline constexpr std::array<std::string_view, 6> SETTINGS_LABELS = {"MUSIC",      "EFFECTS",    "SCREEN SHAKE",
                                                                    "DIFFICULTY", "FULLSCREEN", "BACK"};
inline constexpr std::array<std::string_view, 3> DEFEAT_LABELS = {"TRY AGAIN", "BACK TO SELECTION", "QUIT TO TITLE"};

// The best rank (0..3 for C, B, A, S) of each room, none for a room never beaten.
using RoomRanks = std::array<std::optional<std::uint8_t>, WARDEN_COUNT>;

// Where room 0..6 lies on the chapter map, in units: rooms 0..5 clockwise on a
// hexagon from the top, The Composer's room at its centre.
Vec2 room_position(std::size_t room);
// Whether The Composer's room is open: rooms 0..5 all ranked.
bool composer_room_shown(const RoomRanks& ranks);

struct TitleView {
    std::span<const std::string_view> items;  // the entries offered, in order
    std::size_t selection = 0;
    RoomRanks ranks;
};
void draw_title(const Pen& pen, const TitleView& view, float clock);

// The chapter map with the room under the cursor detailed below it.
void draw_chapters(const Pen& pen, std::size_t cursor, const RoomRanks& ranks, float clock);

}  // namespace velorinth
