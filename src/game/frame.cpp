// The frame: what the game draws for its current screen.
#include "draw/paint.hpp"
#include "game/game.hpp"

namespace velorinth {

void Game::render(Pen& pen) const {
    pen.screen(Rgba{0.0f, 0.0f, 0.0f, 1.0f});
}

}  // namespace velorinth
