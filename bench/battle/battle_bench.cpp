// The bot's workload: copy a mid-fight battle, then step it a few frames.
// Measures battle updates per second and the cost of one whole-battle copy,
// on a constructed busy battle and at a busy moment of real fights, where it
// also times one whole choice of the bot's search.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fight/battle.hpp"
#include "fight/bot.hpp"
#include "fight/score_reader.hpp"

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

// A busy moment of a real fight: the warden's own songs, normal difficulty,
// the soul steered there by a quick bot (a short look-ahead, so the set-up
// stays short) and the battle taken at beat 88, late in the third phase (for
// the Composer, in its COAST phase).
constexpr float BUSY_BEAT = 88.0f;
constexpr int BUSY_WARDENS[] = {0, 2, 5, 6};

Battle busy_moment(int warden) {
    bot::Style quick = bot::base_styles()[1];  // steady
    quick.lookahead = 4;
    Gifts gifts;
    for (int i = 0; i < 50; ++i)
        gifts.add(Gift::Shard);
    Battle battle = Battle::create(warden, Difficulty::Normal, gifts, fight_sheets(warden));
    BattleInput move{};
    bot::Search search;
    for (int frame = 0; battle.beats() < BUSY_BEAT && battle.outcome == Outcome::Fighting; ++frame) {
        if (frame % 6 == 0) bot::choose_first_move_of_the_best_surviving_future(move, battle, quick, search);
        battle.update(move, DT);
    }
    battle.invulnerable = 0.0f;
    return battle;
}

const Battle& busy(int warden) {
    static const std::array<Battle, WARDEN_COUNT> MOMENTS = [] {
        std::array<Battle, WARDEN_COUNT> moments{};
        for (int w : BUSY_WARDENS)
            moments[static_cast<std::size_t>(w)] = busy_moment(w);
        return moments;
    }();
    return MOMENTS[static_cast<std::size_t>(warden)];
}

void busy_args(benchmark::internal::Benchmark* bench) {
    for (int w : BUSY_WARDENS)
        bench->Arg(w);
}

void BM_BusyUpdate(benchmark::State& state) {
    const Battle& snapshot = busy(static_cast<int>(state.range(0)));
    Battle battle = snapshot;
    int frame = 0;
    for (auto _ : state) {
        if (frame % 60 == 0) battle = snapshot;
        battle.update(wander(frame++), DT);
        benchmark::DoNotOptimize(battle.soul);
    }
    state.counters["bullets"] = static_cast<double>(snapshot.bullets.size());
    state.counters["updates_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BusyUpdate)->Apply(busy_args);

void BM_BusyCopy(benchmark::State& state) {
    const Battle& snapshot = busy(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Battle copy = snapshot;
        benchmark::DoNotOptimize(&copy);
        benchmark::ClobberMemory();
    }
    state.counters["bullets"] = static_cast<double>(snapshot.bullets.size());
}
BENCHMARK(BM_BusyCopy)->Apply(busy_args);

// One whole choice of the search, by "steady" (keeps 2 futures of every first
// move) and "grazer" (keeps 4), the search storage warmed up as in a fight.
void BM_BusyChoice(benchmark::State& state) {
    const Battle& snapshot = busy(static_cast<int>(state.range(0)));
    const bot::Style& style = bot::base_styles()[static_cast<std::size_t>(state.range(1))];
    bot::Search search;
    BattleInput move{};
    for (auto _ : state) {
        bot::choose_first_move_of_the_best_surviving_future(move, snapshot, style, search);
        benchmark::DoNotOptimize(move);
    }
    state.SetLabel(style.name);
}
BENCHMARK(BM_BusyChoice)->ArgsProduct({{0, 2, 5, 6}, {1, 4}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velorinth
