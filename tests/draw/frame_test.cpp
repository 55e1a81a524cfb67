// The game's frame: the fight screen's composition and overlays, the screen
// shake under the SCREEN SHAKE setting, and the flash over everything.
#include <gtest/gtest.h>

#include "draw/palette.hpp"
#include "game/game.hpp"
#include "picture.hpp"

namespace velorinth {
namespace {

using testing::brightness;
using testing::count_near;
using testing::picture;

// Renders whole game frames in memory and checks them by measuring boxes of the picture.
// fight_game() builds a game in a fight with no sprite sheets and a fixed clock, the tests then
// set pause, outcome or effect fields directly, and frame() draws the result. No test steps the
// game between frames, so two frames differ only through the fields changed in between. Boxes are
// given in the game's coordinates, where negative y is towards the top.
std::span<const Sheet> no_sheets(int) {
    return {};
}

Game fight_game(int warden) {
    Game game = Game::create(Save{}, Audio::silent(), false);
    game.sheets = no_sheets;
    game.start_fight(warden);
    // Set after start_fight, so the fight is drawn at this time whatever the start left in the
    // clock.
    game.clock = 3.0f;
    return game;
}

// Throws std::bad_variant_access if the game is in another scene. The reference points into
// game.scene, so it must not be kept across a scene change.
scene::Fight& fight_of(Game& game) {
    return std::get<scene::Fight>(game.scene);
}

canvas::headless::Image frame(const Game& game) {
    return picture([&](Pen& pen) { game.render(pen); });
}

// The warden block at the top right, which the pause panel never covers.
const Vec2 WARDEN_FROM{330, -345};
const Vec2 WARDEN_TO{456, -320};

TEST(FightScreen, PauseMenuDimsTheFightAndTheHud) {
    Game game = fight_game(0);
    const auto running = frame(game);
    fight_of(game).mode = PauseMode::Menu;
    fight_of(game).pause_cursor = 1;
    const auto paused = frame(game);
    // Compared with the running frame rather than a fixed level, so the check doesn't depend on
    // the colours of the HUD.
    EXPECT_LT(brightness(paused, WARDEN_FROM, WARDEN_TO), 0.5 * brightness(running, WARDEN_FROM, WARDEN_TO));
    EXPECT_LT(brightness(paused, {-470, -100}, {-300, 100}), 0.6 * brightness(running, {-470, -100}, {-300, 100}));
    // "PAUSED" in ink, and the second entry, RESTART FIGHT, in gold.
    EXPECT_GT(count_near(paused, {-80, -185}, {80, -155}, INK, 20), 50);
    EXPECT_GT(count_near(paused, {-100, -74}, {100, -50}, GOLD, 20), 50);
    // The entry above the selected one, 46 units higher, must have no gold: the highlight marks
    // the cursor's entry alone.
    EXPECT_EQ(count_near(paused, {-100, -120}, {100, -96}, GOLD, 20), 0);
}

TEST(FightScreen, PausePagesAreDrawnOverTheDimmedFight) {
    Game game = fight_game(0);
    fight_of(game).mode = PauseMode::Settings;
    fight_of(game).settings_selection = 5;
    const auto settings = frame(game);
    EXPECT_GT(count_near(settings, {-110, -210}, {110, -180}, INK, 20), 50);  // "SETTINGS"
    EXPECT_GT(count_near(settings, {-220, 110}, {-160, 130}, GOLD, 20), 30);  // BACK selected
    fight_of(game).mode = PauseMode::Help;
    EXPECT_GT(count_near(frame(game), {-390, -186}, {-300, -168}, GOLD, 20), 30);  // "SURVIVE"
}

TEST(FightScreen, TheSongEndsFadesIn) {
    Game game = fight_game(0);
    fight_of(game).battle.outcome = Outcome::Won;
    // Sets the timer and draws a new frame on each call, counting ink pixels where the banner
    // appears. The tight tolerance of 12 leaves out text that is still faint.
    auto banner = [&](float end_timer) {
        fight_of(game).end_timer = end_timer;
        return count_near(frame(game), {-250, -40}, {250, 10}, INK, 12);
    };
    EXPECT_EQ(banner(0.0f), 0);
    EXPECT_GT(banner(0.6f), 300);
}

TEST(Frame, FlashIsDrawnOverTheOverlay) {
    Game game = fight_game(2);
    fight_of(game).mode = PauseMode::Menu;
    const Vec2 corner{-470, -350};
    // The dimmed corner stays under 120 and the flashed one must pass 3 * 140 = 420, so a flash
    // drawn beneath the pause overlay would fall short.
    EXPECT_LT(brightness(frame(game), corner, corner + Vec2{8, 8}), 120.0);
    game.fx.raise_flash(1.0f, WHITE);
    const auto flashed = frame(game);
    EXPECT_GT(brightness(flashed, corner, corner + Vec2{8, 8}), 3 * 140.0);
    EXPECT_GT(brightness(flashed, WARDEN_FROM, WARDEN_TO), 3 * 140.0);
}

TEST(Frame, ShakeFollowsTheSettingButTheFlashDoesNot) {
    Game game = fight_game(4);
    const auto still = frame(game);
    game.fx.shake = 1.0f;
    game.fx.time = 0.3f;
    game.save.shake = 0.0f;
    // Byte equality: with the setting at 0, a full shake must not move a single pixel. It also
    // relies on rendering being repeatable.
    EXPECT_EQ(frame(game).pixels, still.pixels);
    game.save.shake = 1.0f;
    EXPECT_NE(frame(game).pixels, still.pixels);

    // fx.shake is still 1, so turning the setting off again leaves the flash as the only possible
    // cause of a difference.
    game.save.shake = 0.0f;
    game.fx.raise_flash(0.8f, CURSOR);
    EXPECT_NE(frame(game).pixels, still.pixels);
}

}  // namespace
}  // namespace velorinth
