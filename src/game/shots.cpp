// The screenshot gallery and its driver.
#include "game/shots.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "canvas/headless.hpp"
#include "draw/paint.hpp"

namespace velorinth {
namespace {

// Builds every picture as a complete Game before anything is drawn. Menu, story and result games
// get a ready scene through `game_on`; fights come from `fight`, which plays a battle forward with
// scripted input, and two helpers alter such a fight for a single picture. `scenes` lists them
// all, and `render_all` takes them one at a time over one device, target and canvas.
// `busiest_fight` is not in the gallery: it plays on from `fight` through the whole game.
constexpr float FRAME = 1.0f / 60.0f;
constexpr float GALLERY_FIGHT_CLOCK = 12.0f;

// beats x 60 x 60 / tempo in 32-bit floats, in that order, truncated to a count.
std::uint32_t warm_up_frames(float beats, float tempo) {
    // 40 beats at a tempo of 120 give 40 x 3600 / 120 = 1200 frames, or 20 seconds. Another order
    // of operations can round differently and move the truncated count by one.
    const float frames = beats * 60.0f * 60.0f / tempo;
    // Written as a negated test so that NaN, which zero beats over a zero tempo give, also ends as
    // no frames.
    if (!(frames > 0.0f)) return 0;
    // As a float the limit rounds up to 2^32, so `>=` stops every value the cast could not hold,
    // infinity included; casting one would be undefined behaviour.
    if (frames >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(frames);
}

Game game_on(Save save, Scene scene, float clock) {
    Game game = Game::create(save, Audio::silent(), false);
    game.scene = std::move(scene);
    game.clock = clock;
    return game;
}

scene::Story story_of(std::vector<StoryLine> lines, StoryKind kind, std::size_t index, float typed, float time) {
    return scene::Story{
        .lines = std::move(lines), .index = index, .typed = typed, .time = time, .kind = kind, .warden = FERRUM};
}

std::vector<StoryLine> lines_of(std::span<const StoryLine> lines) {
    return {lines.begin(), lines.end()};
}

// The grazes a soul would have made around a point left of centre, without
// the soul: the rounds there show hollow, while the count and RESONANCE stay.
Game with_spent_grazes(Game game) {
    if (auto* fight = std::get_if<scene::Fight>(&game.scene)) {
        Battle& battle = fight->battle;
        constexpr float REACH = 260.0f;
        (void)graze(battle.bullets, Vec2{-0.5f * battle.arena.size.x, 0.0f}, REACH);
    }
    return game;
}

// Meant for a fight that has already been played forward; a game in any other scene comes back
// unchanged.
Game paused_on_restart(Game game) {
    if (auto* fight = std::get_if<scene::Fight>(&game.scene)) {
        fight->mode = PauseMode::Menu;
        fight->pause_cursor = static_cast<std::size_t>(PauseItem::RestartFight);
    }
    return game;
}

}  // namespace

Save gallery_progress() {
    Save save;
    // Rooms 4 and 5 stay unbeaten, so by the rules of Save the Composer's room is still closed and
    // the next room is 4.
    save.ranks = {3, 2, 1, 2, NO_RANK, NO_RANK, NO_RANK};
    return save;
}

// Steps the battle directly instead of through Game::update. The count comes from the warden's own
// tempo, so `beats` names a place in the song whatever its speed.
Game fight(int warden, float beats, Vec2 sway) {
    Game game = Game::create(gallery_progress(), Audio::silent(), false);
    game.start_fight(warden);
    if (auto* scene = std::get_if<scene::Fight>(&game.scene)) {
        Battle& battle = scene->battle;
        const std::uint32_t frames = warm_up_frames(beats, warden_info(warden).tempo);
        // Once the song is over the battle changes no more; the rest of the
        // count would only spin.
        for (std::uint32_t i = 0; i < frames && battle.outcome == Outcome::Fighting; ++i) {
            // One full swing of the sine takes about 126 frames (2.1 seconds) and stays within
            // sway.x either way, while sway.y is a constant push.
            const BattleInput input{{std::sin(0.05f * static_cast<float>(i)) * sway.x, sway.y}, true, false};
            battle.update(input, FRAME);
            // Refilled while a point is still left: a lost battle would end the loop early, and
            // the picture would show a moment before the requested beat.
            if (battle.hp <= 1) battle.hp = battle.max_hp;
        }
        // Nothing in the loop takes events out, so those left from the warm-up could otherwise
        // reach the game at its first own update.
        battle.events.clear();
    }
    game.clock = GALLERY_FIGHT_CLOCK;
    return game;
}

std::vector<Shot> scenes() {
    const Save progress = gallery_progress();
    const Save fresh;
    std::vector<Shot> shots;
    shots.push_back({"01-title", game_on(progress, scene::Title{0}, 4.0f)});
    shots.push_back({"02-chapters", game_on(progress, scene::Chapters{2}, 3.0f)});
    shots.push_back(
        {"03-settings", game_on(fresh, scene::Settings{static_cast<std::size_t>(SettingsItem::Difficulty)}, 0.0f)});
    shots.push_back({"04-help", game_on(fresh, scene::Help{}, 0.0f)});
    // Index 2 is the third line, and 400 typed characters are more than any prologue line has, so
    // the line is past its end.
    shots.push_back({"05-prologue",
                     game_on(fresh, story_of(lines_of(prologue_lines()), StoryKind::Chapters, 2, 400.0f, 2.0f), 0.0f)});
    shots.push_back(
        {"06-dialogue", game_on(fresh, story_of(meeting_lines(FERRUM), StoryKind::Meeting, 0, 30.0f, 2.0f), 2.0f)});
    shots.push_back({"10-fight-lumen", fight(LUMEN, 150.0f, {1.0f, -0.3f})});
    shots.push_back({"11-fight-tess", fight(TESS, 120.0f, {1.0f, 0.0f})});
    shots.push_back({"12-fight-drift", fight(DRIFT, 90.0f, {1.0f, -0.6f})});
    shots.push_back({"13-fight-quadra", fight(QUADRA, 100.0f, {0.0f, 0.0f})});
    shots.push_back({"14-fight-ferrum", fight(FERRUM, 140.0f, {0.6f, 0.0f})});
    shots.push_back({"15-fight-mara", fight(MARA, 160.0f, {0.7f, -1.0f})});
    shots.push_back({"16-fight-composer-shift", fight(COMPOSER, 61.0f, {0.8f, -0.4f})});
    shots.push_back({"17-fight-spent-grazes", with_spent_grazes(fight(LUMEN, 40.0f, {0.0f, 0.0f}))});
    shots.push_back({"20-pause", paused_on_restart(fight(MARA, 40.0f, {0.5f, -1.0f}))});
    shots.push_back({"21-result", game_on(progress,
                                          scene::Result{.time = 3.0f,
                                                        .grazes = 74,
                                                        .hits = 1,
                                                        .warden = DRIFT,
                                                        .gift = Gift::Shield,
                                                        .rank = 2,
                                                        .new_best = true,
                                                        .composer_opened = false,
                                                        .achievements = {}},
                                          0.0f)});
    shots.push_back(
        {"22-defeat", game_on(progress, scene::Defeat{.selection = 0, .time = 2.0f, .warden = QUADRA}, 0.0f)});
    shots.push_back({"23-credits", game_on(progress, scene::Credits{4.0f}, 4.0f)});
    shots.push_back({"24-epilogue",
                     game_on(fresh, story_of(lines_of(epilogue_lines()), StoryKind::Epilogue, 5, 400.0f, 0.0f), 0.0f)});
    return shots;
}

std::expected<std::size_t, std::string> render_all(const std::filesystem::path& directory) {
    namespace headless = canvas::headless;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return std::unexpected(error.message());
    auto device = headless::Headless::blocking();
    if (!device) return std::unexpected(device.error().message());
    // One target serves all the shots, so each picture has to be read back before the next is
    // drawn over it.
    const headless::Target target = device->target({SHOT_WIDTH, SHOT_HEIGHT}, headless::TextureFormat::Rgba8Unorm);
    auto created = canvas::Canvas::create();
    if (!created) return std::unexpected(created.error().message);
    canvas::Canvas& canvas = *created;
    load_font(canvas);

    std::vector<Shot> list = scenes();
    std::size_t written = 0;
    for (Shot& shot : list) {
        // Dropped at the end of the turn, as soon as its file is written.
        Game game = std::move(shot.game);
        const FrameInput nothing;
        for (int frame = 0; frame < SHOT_WARM_UP_FRAMES; ++frame)
            game.update(nothing, FRAME);
        configure_canvas(canvas, SHOT_WIDTH, SHOT_HEIGHT);
        // The design area fills the picture exactly.
        Pen pen{canvas, DESIGN_WIDTH / 2.0f, DESIGN_HEIGHT / 2.0f, static_cast<float>(SHOT_WIDTH) / DESIGN_WIDTH};
        game.render(pen);
        // Has to come before the read below: the flush is what sends the drawing to the target's
        // texture.
        canvas.flush(canvas::FlushTarget::to_texture(target.texture()));
        const auto image = headless::read_image(*device, target);
        if (!image) return std::unexpected(image.error().message());
        const auto saved = headless::write_png(directory / fmt::format("{}.png", shot.name), *image);
        if (!saved) return std::unexpected(saved.error().message());
        ++written;
    }
    return written;
}

Game busiest_fight() {
    // Late in the last phase (spirals and rings of twenty), with a soul that
    // weaves through the middle: searched over a few beats and sways, this
    // left the most effects alive (about 60 bullets, 36 bursts and a wave).
    constexpr float LATE_BEATS = 92.0f;
    const Vec2 sway{0.5f, 0.3f};
    Game game = fight(MARA, LATE_BEATS, sway);
    // A second of real play, so the grazes and hits leave their effects.
    FrameInput input;
    input.throttle = true;
    // Sixty updates of 1/60 s with the same sway as the warm-up, its sine starting again from
    // zero. Unlike in `fight`, hit points are not refilled here.
    for (int i = 0; i < 60; ++i) {
        input.movement = {std::sin(0.05f * static_cast<float>(i)) * sway.x, sway.y};
        game.update(input, FRAME);
    }
    return game;
}

}  // namespace velorinth
