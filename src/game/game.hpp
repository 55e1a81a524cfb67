// The running game between frames: the scenes (title, chapter map, settings,
// help, credits, story, fight with its pause menu, result, defeat), their
// transitions, and the reactions of sound and effects to what a fight reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "canvas/vec2.hpp"
#include "draw/fx.hpp"
#include "draw/palette.hpp"
#include "draw/screens.hpp"
#include "fight/battle.hpp"
#include "fight/score.hpp"
#include "fight/score_reader.hpp"
#include "fight/warden.hpp"
#include "game/audio.hpp"
#include "game/input.hpp"
#include "game/replays.hpp"
#include "game/save.hpp"
#include "game/story.hpp"

namespace velorinth {

enum class TitleItem : std::uint8_t { Continue, NewGame, HowToPlay, Settings, Credits, Quit };
std::string_view title_label(TitleItem item);

enum class PauseItem : std::uint8_t { Resume, RestartFight, Settings, HowToPlay, BackToSelection, QuitToTitle };
inline constexpr std::array<std::string_view, 6> PAUSE_LABELS = {"RESUME",      "RESTART FIGHT",     "SETTINGS",
                                                                 "HOW TO PLAY", "BACK TO SELECTION", "QUIT TO TITLE"};

// The rows of SETTINGS_LABELS and the entries of DEFEAT_LABELS (draw/screens.hpp).
enum class SettingsItem : std::uint8_t { Music, Effects, Shake, Difficulty, Fullscreen, Back };
enum class DefeatItem : std::uint8_t { TryAgain, BackToSelection, QuitToTitle };

// Seconds a won fight keeps running before the result, and a lost one before the defeat screen.
inline constexpr float WON_HOLD = 1.6f;
inline constexpr float LOST_HOLD = 1.4f;
// The battle's speed while a defeat plays out.
inline constexpr float DEFEAT_SLOW_MOTION = 0.25f;
// The result and defeat screens ignore input this long, so a press meant for
// the fight does not skip them.
inline constexpr float RESULT_GUARD = 0.8f;
inline constexpr float DEFEAT_GUARD = 0.6f;
inline constexpr float CREDITS_GUARD = 1.0f;

enum class PauseMode : std::uint8_t { Running, Menu, Settings, Help };

namespace scene {

struct Title {
    std::size_t selection = 0;
};
struct Chapters {
    std::size_t cursor = 0;  // room 0..6
};
struct Settings {
    std::size_t selection = 0;
};
struct Help {};
struct Credits {
    float time = 0.0f;
};
struct Story {
    std::vector<StoryLine> lines;
    std::size_t index = 0;
    float typed = 0.0f;  // characters of the current line shown
    float time = 0.0f;
    StoryKind kind = StoryKind::Meeting;
    int warden = 0;
};
struct Fight {
    Battle battle;
    std::size_t pause_cursor = 0;
    PauseMode mode = PauseMode::Running;
    std::size_t settings_selection = 0;  // of the settings opened from the pause menu
    float end_timer = 0.0f;              // seconds since the outcome was decided
    float clock = 0.0f;                  // seconds of running battle
};
struct Result {
    float time = 0.0f;
    std::uint32_t grazes = 0;
    std::uint32_t hits = 0;
    int warden = 0;
    std::optional<Gift> gift;  // earned on a first clear only
    std::uint8_t rank = 0;
    bool new_best = false;
    bool composer_opened = false;
    // Earned by this win; reported to no platform service.
    std::vector<std::string_view> achievements;
};
struct Defeat {
    std::size_t selection = 0;
    float time = 0.0f;
    int warden = 0;
};

}  // namespace scene

using Scene = std::variant<scene::Title, scene::Chapters, scene::Settings, scene::Help, scene::Credits, scene::Story,
                           scene::Fight, scene::Result, scene::Defeat>;

// One lambda per scene, together a visitor of the Scene (the steps and the frame use it).
template <class... Fs>
struct SceneVisitor : Fs... {
    using Fs::operator()...;
};

// The room a menu step moves the chapter cursor to (the cursor itself when
// the step is zero or points at no room); room 6 only when `last_room_open`.
std::size_t stage_step(std::size_t cursor, bool last_room_open, MenuStep step);

// Turns one battle event into effects and a sound; `shake_setting` scales the
// screen shake, `soul` and `accent` are the battle's soul and current rule colour.
void apply_battle_event(Fx& fx, Audio& audio, const Event& event, float shake_setting, Vec2 soul, Rgba accent);

// The achievement ids a win earns.
std::vector<std::string_view> achievements_for(int warden, bool opened_last_room, std::uint32_t hits,
                                               std::uint8_t rank);

struct Game {
    Audio audio;
    Fx fx;
    Save save;
    Scene scene = scene::Title{};
    float clock = 0.0f;
    bool quit_requested = false;
    bool persist = false;
    // The score sheets a fight of warden 0..6 runs on; tests hand in their own.
    std::span<const Sheet> (*sheets)(int warden) = fight_sheets;
    // Where a fight's updates take their input from: given the battle before
    // the update and the frame's input, the BattleInput the update applies.
    // Empty (the default): the player's own movement, throttle and pulse. Only
    // running updates ask it; the pause menu still reads the player.
    std::function<BattleInput(const Battle& battle, const FrameInput& input)> pilot;
    // Records every fight into the data folder when it has one (the window sets it).
    FightRecording recording;

    static Game create(Save save, Audio audio, bool persist);

    void update(const FrameInput& input, float dt);

    // Draws the whole frame of the current screen with the frame's pen: the
    // screen shaken by the effects, then the flash over everything.
    void render(Pen& pen) const;
    // The fight screen: the scene, the effects, the HUD, the song-ended banner
    // and the pause menu or its pages over the dimmed fight.
    void draw_fight(const Pen& pen, const scene::Fight& fight) const;
    void draw_title(const Pen& pen, const scene::Title& title) const;
    void draw_chapters(const Pen& pen, const scene::Chapters& chapters) const;
    // The settings page over whatever is beneath it, row `selected` chosen.
    void draw_settings(const Pen& pen, std::size_t selected) const;
    // The save's ranks, room by room, as the screens show them.
    RoomRanks room_ranks() const;

    std::vector<TitleItem> title_items() const;
    // Replaces the scene with a fresh fight against warden 0..6.
    void start_fight(int warden);

  private:
    // Each step edits the scene in place and returns the next scene when it changes.
    std::optional<Scene> step_title(scene::Title& title, const FrameInput& input);
    // True when the menu was left this frame.
    bool settings_menu(std::size_t& selection, const FrameInput& input);
    std::optional<Scene> step_chapters(scene::Chapters& chapters, const FrameInput& input);
    std::optional<Scene> step_story(scene::Story& story, const FrameInput& input, float dt);
    Scene end_story(const scene::Story& story);
    // Clears the effects, restarts the warden's song and builds the battle.
    scene::Fight new_fight(int warden);
    std::optional<Scene> step_fight(scene::Fight& fight, const FrameInput& input, float dt);
    // After a won fight (the battle decides the win and its rank): records the
    // rank in the save and builds the result.
    Scene finish_won_fight(const Battle& battle);
    std::optional<Scene> step_result(scene::Result& result, const FrameInput& input, float dt);
    std::optional<Scene> step_defeat(scene::Defeat& defeat, const FrameInput& input, float dt);
    Theme scene_theme() const;
    void write_save() const;
    void clear_effects();
};

}  // namespace velorinth
