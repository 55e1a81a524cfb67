// The screenshot gallery and its driver.
#include "game/shots.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace velorinth {
namespace {

constexpr float FRAME = 1.0f / 60.0f;
constexpr float GALLERY_FIGHT_CLOCK = 12.0f;

// beats x 60 x 60 / tempo in 32-bit floats, in that order, truncated to a count.
std::uint32_t warm_up_frames(float beats, float tempo) {
    const float frames = beats * 60.0f * 60.0f / tempo;
    if (!(frames > 0.0f)) return 0;
    if (frames >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(frames);
}

}  // namespace

Save gallery_progress() {
    Save save;
    save.ranks = {3, 2, 1, 2, NO_RANK, NO_RANK, NO_RANK};
    return save;
}

Game fight(int warden, float beats, Vec2 sway) {
    Game game = Game::create(gallery_progress(), Audio::silent(), false);
    game.start_fight(warden);
    if (auto* scene = std::get_if<scene::Fight>(&game.scene)) {
        Battle& battle = scene->battle;
        const std::uint32_t frames = warm_up_frames(beats, warden_info(warden).tempo);
        // Once the song is over the battle changes no more; the rest of the
        // count would only spin.
        for (std::uint32_t i = 0; i < frames && battle.outcome == Outcome::Fighting; ++i) {
            const BattleInput input{{std::sin(0.05f * static_cast<float>(i)) * sway.x, sway.y}, true, false};
            battle.update(input, FRAME);
            if (battle.hp <= 1) battle.hp = battle.max_hp;
        }
        battle.events.clear();
    }
    game.clock = GALLERY_FIGHT_CLOCK;
    return game;
}

Game busiest_fight() {
    constexpr int MARA = 5;
    // Late in the last phase (spirals and rings of twenty), with a soul that
    // weaves through the middle: searched over a few beats and sways, this
    // left the most effects alive (about 60 bullets, 36 bursts and a wave).
    constexpr float LATE_BEATS = 92.0f;
    const Vec2 sway{0.5f, 0.3f};
    Game game = fight(MARA, LATE_BEATS, sway);
    // A second of real play, so the grazes and hits leave their effects.
    FrameInput input;
    input.throttle = true;
    for (int i = 0; i < 60; ++i) {
        input.movement = {std::sin(0.05f * static_cast<float>(i)) * sway.x, sway.y};
        game.update(input, FRAME);
    }
    return game;
}

}  // namespace velorinth
