// The CPU cost of recording the busiest fight frame through Game::render at
// 1920 x 1080: everything the game does to describe a frame to the canvas,
// without the flush that sends it to the GPU.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "canvas/headless.hpp"
#include "draw/paint.hpp"
#include "game/shots.hpp"

namespace velorinth {
namespace {

constexpr std::uint32_t WIDTH = 1920;
constexpr std::uint32_t HEIGHT = 1080;

struct Setup {
    canvas::headless::Headless device;
    std::optional<canvas::Canvas> canvas;
};

Setup& setup() {
    static std::unique_ptr<Setup> shared = [] {
        auto s = std::make_unique<Setup>();
        auto device = canvas::headless::Headless::blocking();
        if (!device) {
            std::fprintf(stderr, "%s\n", device.error().message().c_str());
            std::abort();
        }
        s->device = std::move(*device);
        s->canvas = build_canvas(WIDTH, HEIGHT);
        if (!s->canvas) std::abort();
        return s;
    }();
    return *shared;
}

void BM_RecordBusiestFightFrame(benchmark::State& state) {
    canvas::Canvas& canvas = *setup().canvas;
    const Game game = busiest_fight();
    for (auto _ : state) {
        configure_canvas(canvas, WIDTH, HEIGHT);
        Pen pen = Pen::for_target(canvas, WIDTH, HEIGHT);
        game.render(pen);
        canvas.discard();
    }
    const auto& fight = std::get<scene::Fight>(game.scene);
    state.counters["bullets"] = static_cast<double>(fight.battle.bullets.size());
    state.counters["bursts"] = static_cast<double>(game.fx.bursts.size());
}
BENCHMARK(BM_RecordBusiestFightFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velorinth
