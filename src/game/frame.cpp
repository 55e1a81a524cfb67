// The frame: what the game draws for its current screen, shaken by the
// effects, with the flash over everything.
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "draw/hud.hpp"
#include "draw/menu.hpp"
#include "draw/paint.hpp"
#include "draw/palette.hpp"
#include "draw/scene.hpp"
#include "draw/screens.hpp"
#include "game/game.hpp"

namespace velorinth {
namespace {

// The greatest shake offset, in units, at full shake and a SCREEN SHAKE of 1.
constexpr float SHAKE_REACH = 14.0f;

// The shake offset in units: the level acts squared, and the setting scales it
// once more here (it already scaled the level when the shake was raised).
Vec2 shake_offset(const Fx& fx, float setting) {
    const float strength = fx.shake * fx.shake * SHAKE_REACH * setting;
    return Vec2{std::sin(71.0f * fx.time), std::cos(57.0f * fx.time + 1.3f)} * strength;
}

// The settings and help pages opened from the title sit on the menu backdrop.
constexpr float MENU_PAGE_LEVEL = 0.5f;

// The pause menu over a fight: its first entry's top and the distance between entries.
constexpr Vec2 PAUSE_MENU_TOP{0.0f, -120.0f};
constexpr float PAUSE_MENU_SPACING = 46.0f;

std::optional<StoryPage> story_page(const scene::Story& story) {
    if (story.index >= story.lines.size()) return std::nullopt;
    const StoryLine& line = story.lines[story.index];
    StoryPage page{Speaker::Narrator, 0, line.text, story.typed, story.time};
    if (line.speaker == SPEAKER_SOUL) page.speaker = Speaker::Soul;
    if (line.speaker >= 0 && line.speaker < WARDEN_COUNT) {
        page.speaker = Speaker::Warden;
        page.warden = line.speaker;
    }
    return page;
}

}  // namespace

void Game::render(Pen& pen) const {
    pen.canvas.save();
    pen.canvas.translate(shake_offset(fx, save.shake) * pen.scale);
    std::visit(SceneVisitor{
                   [&](const scene::Title& title) { draw_title(pen, title); },
                   [&](const scene::Chapters& chapters) { draw_chapters(pen, chapters); },
                   [&](const scene::Settings& settings) {
                       backdrop(pen, clock, MENU_VIOLET, MENU_PAGE_LEVEL);
                       draw_settings(pen, settings.selection);
                   },
                   [&](const scene::Help&) {
                       backdrop(pen, clock, MENU_VIOLET, MENU_PAGE_LEVEL);
                       draw_help(pen);
                   },
                   [&](const scene::Credits& credits) { draw_credits(pen, credits.time, clock); },
                   [&](const scene::Story& story) { draw_story(pen, story_page(story), clock); },
                   [&](const scene::Fight& fight) { draw_fight(pen, fight); },
                   [&](const scene::Result& result) {
                       draw_result(pen,
                                   {result.time, result.grazes, result.hits, result.warden, result.gift, result.rank,
                                    result.new_best},
                                   clock);
                   },
                   [&](const scene::Defeat& defeat) {
                       draw_defeat(pen, {defeat.selection, defeat.time, defeat.warden}, clock);
                   },
               },
               scene);
    pen.canvas.restore();
    fx.draw_flash(pen);
}

RoomRanks Game::room_ranks() const {
    RoomRanks ranks;
    for (std::size_t room = 0; room < ranks.size(); ++room)
        if (save.ranks[room] != NO_RANK) ranks[room] = save.ranks[room];
    return ranks;
}

void Game::draw_title(const Pen& pen, const scene::Title& title) const {
    std::vector<std::string_view> labels;
    for (TitleItem item : title_items())
        labels.push_back(title_label(item));
    velorinth::draw_title(pen, {labels, title.selection, room_ranks()}, clock);
}

void Game::draw_chapters(const Pen& pen, const scene::Chapters& chapters) const {
    velorinth::draw_chapters(pen, chapters.cursor, room_ranks(), clock);
}

void Game::draw_settings(const Pen& pen, std::size_t selected) const {
    velorinth::draw_settings(pen, {save.music, save.effects, save.shake, save.difficulty, save.fullscreen}, selected);
}

void Game::draw_fight(const Pen& pen, const scene::Fight& fight) const {
    const Battle& battle = fight.battle;
    velorinth::draw_fight(pen, battle, clock);
    fx.draw(pen);
    draw_hud(pen, battle, clock);
    if (battle.outcome == Outcome::Won) {
        // Fades in over the first half second after the song ends.
        pen.spaced({0.0f, -40.0f}, 48.0f, 12.0f, "THE SONG ENDS", fade(INK, clamp01(2.0f * fight.end_timer)));
    }
    if (fight.mode == PauseMode::Running) return;
    pen.screen(rgba(4, 4, 12, 170));
    switch (fight.mode) {
        case PauseMode::Running:
            break;
        case PauseMode::Help:
            draw_help(pen);
            break;
        case PauseMode::Settings:
            draw_settings(pen, fight.settings_selection);
            break;
        case PauseMode::Menu:
            pen.panel({-210.0f, -205.0f}, {420.0f, 400.0f}, MENU_VIOLET);
            pen.spaced({0.0f, -185.0f}, 30.0f, 8.0f, "PAUSED", INK);
            draw_list(pen, PAUSE_LABELS, fight.pause_cursor, PAUSE_MENU_TOP, PAUSE_MENU_SPACING, GOLD, clock);
            break;
    }
}

}  // namespace velorinth
