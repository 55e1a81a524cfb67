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

// The result's footer and the credits' footer wait this long (seconds), as
// long as the game flow ignores a confirm there.
inline constexpr float RESULT_FOOTER_DELAY = 0.8f;
inline constexpr float CREDITS_FOOTER_DELAY = 1.0f;

// The credits page scrolls up from this base line at this speed, units and
// units per second, for this far. (The page is 654 units tall: it stops with
// the thank-you line above the footer and the logo still on screen.)
inline constexpr float CREDITS_START = 220.0f;
inline constexpr float CREDITS_SCROLL_SPEED = 34.0f;
inline constexpr float CREDITS_SCROLL = 560.0f;
// Lines fade in as they clear the footer: nothing of a line whose bottom
// (top plus its size) is below this far above the footer's top, all of it
// once the bottom is a band higher.
inline constexpr float CREDITS_FADE_GAP = 2.0f;
inline constexpr float CREDITS_FADE_BAND = 20.0f;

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

// One line of a story as the story scene shows it.
struct StoryPage {
    Speaker speaker = Speaker::Narrator;
    int warden = 0;  // the speaker, when a warden speaks
    std::string_view text;
    float typed = 0.0f;  // characters revealed so far (fractional)
    float age = 0.0f;    // seconds the scene has been shown
};
// The story scene; without a current line only the backdrop.
void draw_story(const Pen& pen, const std::optional<StoryPage>& page, float clock);

struct ResultView {
    float time = 0.0f;  // seconds since the result appeared
    std::uint32_t grazes = 0;
    std::uint32_t hits = 0;
    int warden = 0;
    std::optional<Gift> gift;  // earned by this win
    std::uint8_t rank = 0;
    bool new_best = false;
};
void draw_result(const Pen& pen, const ResultView& view, float clock);

struct DefeatView {
    std::size_t selection = 0;
    float time = 0.0f;  // seconds since the defeat
    int warden = 0;
};
void draw_defeat(const Pen& pen, const DefeatView& view, float clock);

// The values the settings page shows.
struct SettingsView {
    float music = 0.0f;  // levels 0..1
    float effects = 0.0f;
    float shake = 0.0f;
    Difficulty difficulty = Difficulty::Normal;
    bool fullscreen = false;
};
// The settings page, without a backdrop: it is also drawn over a paused fight.
void draw_settings(const Pen& pen, const SettingsView& view, std::size_t selected);
// The help page, without a backdrop, for the same reason.
void draw_help(const Pen& pen);
// The credits, `time` seconds after they appeared.
void draw_credits(const Pen& pen, float time, float clock);

// The first `count` characters (code points) of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace velorinth
