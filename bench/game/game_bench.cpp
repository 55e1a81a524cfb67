// Cost of one game frame: a fight in progress (battle, event reactions,
// effects) and an idle menu, with the audio front silent.
#include <benchmark/benchmark.h>

#include "game/game.hpp"

namespace velorinth {
namespace {

constexpr float DT = 1.0f / 60.0f;

void fight_frame(benchmark::State& state) {
    Game game = Game::create(Save{}, Audio::silent(), false);
    game.start_fight(static_cast<int>(state.range(0)));
    FrameInput input;
    std::int64_t frame = 0;
    for (auto _ : state) {
        input.movement = {(frame / 90) % 2 ? 1.0f : -1.0f, 0.0f};
        game.update(input, DT);
        auto* fight = std::get_if<scene::Fight>(&game.scene);
        if (fight == nullptr) {
            state.PauseTiming();
            game.start_fight(static_cast<int>(state.range(0)));
            state.ResumeTiming();
            continue;
        }
        fight->battle.hp = 1000;  // keep fighting
        ++frame;
    }
}
BENCHMARK(fight_frame)->Arg(0)->Arg(6);

void menu_frame(benchmark::State& state) {
    Game game = Game::create(Save{}, Audio::silent(), false);
    game.scene = scene::Chapters{};
    const FrameInput input;
    for (auto _ : state)
        game.update(input, DT);
}
BENCHMARK(menu_frame);

}  // namespace
}  // namespace velorinth
