// The bot's workload: copy a mid-fight battle, then step it a few frames.
// Measures battle updates per second and the cost of one whole-battle copy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fight/battle.hpp"

namespace velorinth {
namespace {

constexpr float DT = 1.0f / 60.0f;

std::vector<Sheet> busy_sheets(int phases) {
    std::vector<Sheet> sheets(static_cast<std::size_t>(phases));
    for (int p = 0; p < phases; ++p) {
        for (int step = 0; step < SHEET_STEPS; step += 2) {
            sheets[static_cast<std::size_t>(p)].add(step,
                                                    {static_cast<float>((step * 5 + p) % 13), 0.25f, CueKind::Lead});
        }
    }
    return sheets;
}

BattleInput wander(int frame) {
    const float t = static_cast<float>(frame);
    return {{std::sin(t * 0.043f), std::cos(t * 0.029f)}, frame % 90 < 45, false};
}

// A mid-fight battle (beat 40 or later) with as close to 150 live bullets as
// any warden's fight reaches (on gentle, whose slower bullets stay longer),
// the soul sturdy enough to keep fighting.
struct Workload {
    std::vector<Sheet> sheets = busy_sheets(6);
    Battle battle;
    int warden = -1;

    Workload() {
        Gifts gifts;
        for (int i = 0; i < 200; ++i)
            gifts.add(Gift::Shard);
        std::size_t best_distance = SIZE_MAX;
        for (int w = 0; w < WARDEN_COUNT; ++w) {
            Battle fight = Battle::create(w, Difficulty::Gentle, gifts, sheets);
            for (int frame = 0; fight.outcome == Outcome::Fighting && frame < 20000; ++frame) {
                fight.invulnerable = 100.0f;  // let the bullets pile up as a dodging soul would see them
                fight.update(wander(frame), DT);
                if (fight.beats() < 40.0f) continue;
                const std::size_t count = fight.bullets.size();
                const std::size_t distance = count > 150 ? count - 150 : 150 - count;
                if (distance < best_distance) {
                    best_distance = distance;
                    battle = fight;
                    battle.invulnerable = 0.0f;  // hittable, as the bot's search sets it
                    warden = w;
                }
            }
        }
    }
};

const Workload& workload() {
    static const Workload WORKLOAD;
    return WORKLOAD;
}

// Copy, then 6 frames of one input: one candidate of the bot's search.
void BM_CopyThenSixUpdates(benchmark::State& state) {
    const Battle& snapshot = workload().battle;
    int frame = 0;
    for (auto _ : state) {
        Battle battle = snapshot;
        const BattleInput input = wander(frame++);
        for (int i = 0; i < 6; ++i)
            battle.update(input, DT);
        benchmark::DoNotOptimize(battle.soul);
    }
    state.counters["bullets"] = static_cast<double>(snapshot.bullets.size());
    state.counters["warden"] = workload().warden;
    state.counters["updates_per_second"] =
        benchmark::Counter(6.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyThenSixUpdates);

// Updates alone, restarting from the snapshot every 60 frames.
void BM_Update(benchmark::State& state) {
    const Battle& snapshot = workload().battle;
    Battle battle = snapshot;
    int frame = 0;
    for (auto _ : state) {
        if (frame % 60 == 0) battle = snapshot;  // copy-assign: reuses storage
        battle.update(wander(frame++), DT);
        benchmark::DoNotOptimize(battle.soul);
    }
    state.counters["updates_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Update);

void BM_CopyConstruct(benchmark::State& state) {
    const Battle& snapshot = workload().battle;
    for (auto _ : state) {
        Battle copy = snapshot;
        benchmark::DoNotOptimize(&copy);
        benchmark::ClobberMemory();
    }
    state.counters["bullets"] = static_cast<double>(snapshot.bullets.size());
    state.counters["live_bytes"] = static_cast<double>(snapshot.bullets.size() * sizeof(Bullet));
    state.counters["sizeof_battle"] = static_cast<double>(sizeof(Battle));
}
BENCHMARK(BM_CopyConstruct);

void BM_CopyAssign(benchmark::State& state) {
    const Battle& snapshot = workload().battle;
    Battle copy;
    for (auto _ : state) {
        copy = snapshot;
        benchmark::DoNotOptimize(&copy);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyAssign);

// The battle's one pass over the bullets alone (advance, cull, graze, hit test).
void BM_StepBullets(benchmark::State& state) {
    const Battle& snapshot = workload().battle;
    BulletList bullets = snapshot.bullets;
    for (auto _ : state) {
        bullets = snapshot.bullets;
        int grazed = 0;
        const bool touching = step_bullets(bullets, DT, snapshot.arena.size, snapshot.soul, 34.0f, SOUL_HIT_RADIUS,
                                           true, [&](Vec2) { ++grazed; });
        benchmark::DoNotOptimize(grazed);
        benchmark::DoNotOptimize(touching);
    }
}
BENCHMARK(BM_StepBullets);

}  // namespace
}  // namespace velorinth
