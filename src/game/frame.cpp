// The frame: what the game draws for its current screen, shaken by the
// effects, with the flash over everything.
#include <algorithm>
#include <cmath>

#include "draw/hud.hpp"
#include "draw/paint.hpp"
#include "draw/palette.hpp"
#include "draw/scene.hpp"
#include "game/game.hpp"

namespace velorinth {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// The greatest shake offset, in units, at full shake and a SCREEN SHAKE of 1.
constexpr float SHAKE_REACH = 14.0f;

// The shake offset in units: the level acts squared, and the setting scales it
// once more here (it already scaled the level when the shake was raised).
Vec2 shake_offset(const Fx& fx, float setting) {
    const float strength = fx.shake * fx.shake * SHAKE_REACH * setting;
    return Vec2{std::sin(71.0f * fx.time), std::cos(57.0f * fx.time + 1.3f)} * strength;
}

}  // namespace

void Game::render(Pen& pen) const {
    pen.canvas.save();
    pen.canvas.translate(shake_offset(fx, save.shake) * pen.scale);
    std::visit(Overloaded{
                   [&](const scene::Fight& fight) { draw_fight(pen, fight); },
                   [&](const auto&) { backdrop(pen, clock, MENU_VIOLET, 0.5f); },
               },
               scene);
    pen.canvas.restore();
    fx.draw_flash(pen);
}

void Game::draw_fight(const Pen& pen, const scene::Fight& fight) const {
    const Battle& battle = fight.battle;
    velorinth::draw_fight(pen, battle, clock);
    fx.draw(pen);
    draw_hud(pen, battle, clock);
    if (battle.outcome == Outcome::Won) {
        // Fades in over the first half second after the song ends.
        pen.spaced({0.0f, -40.0f}, 48.0f, 12.0f, "THE SONG ENDS",
                   fade(INK, std::clamp(2.0f * fight.end_timer, 0.0f, 1.0f)));
    }
    if (fight.mode == PauseMode::Running) return;
    pen.screen(rgba(4, 4, 12, 170));
    switch (fight.mode) {
        case PauseMode::Running:
            break;
        case PauseMode::Help:
            break;
        case PauseMode::Settings:
            break;
        case PauseMode::Menu:
            pen.panel({-210.0f, -205.0f}, {420.0f, 400.0f}, MENU_VIOLET);
            pen.spaced({0.0f, -185.0f}, 30.0f, 8.0f, "PAUSED", INK);
            draw_list(pen, PAUSE_LABELS, fight.pause_cursor, {0.0f, -120.0f}, 46.0f, GOLD, clock);
            break;
    }
}

}  // namespace velorinth
