// Verifying, reading and writing replays, on the golden bot runs: a whole
// fight re-run against its digests, as `velorinth-replay verify` does it (the
// charts are read once, before the timing, as the program reads them once).
// The counters give steps per second and the multiple of real time.
#include <benchmark/benchmark.h>

#include <string>

#include "fight/score_reader.hpp"
#include "replay/playback.hpp"
#include "replay/replay.hpp"

namespace {

using namespace velorinth;

replay::Replay golden(const std::string& key) {
    auto read = replay::read_file(std::string(VELORINTH_GOLDEN_DIR) + "/" + key + ".vrp");
    if (!read) std::abort();
    return *read;
}

void verify(benchmark::State& state, const std::string& key) {
    const replay::Replay r = golden(key);
    const std::span<const Sheet> sheets = fight_sheets(r.warden);
    for (auto _ : state) {
        const replay::Verdict verdict = replay::verify(r, sheets);
        if (verdict.kind != replay::Verdict::Kind::Ok) state.SkipWithError("the golden run does not verify");
        benchmark::DoNotOptimize(verdict);
    }
    state.counters["steps_per_second"] =
        benchmark::Counter(static_cast<double>(r.steps), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_real_time"] =
        benchmark::Counter(replay::seconds(r), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(verify, composer, std::string("composer"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verify, lumen, std::string("lumen"))->Unit(benchmark::kMillisecond);

void decode(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = replay::encode(golden("composer"));
    for (auto _ : state)
        benchmark::DoNotOptimize(replay::decode(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(decode);

}  // namespace
