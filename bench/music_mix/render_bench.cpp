// Rendering songs: a synthetic one (32 beats at 120 BPM, seven layers of bells,
// pads, bass, drums and a lead, with echo and reverb; 16 s of music) one layer at
// a time and all layers at once as the player does, and the slowest built-in
// songs with all their layers, in the program the game builds for a fight.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "fight/tracks.hpp"
#include "fight/warden.hpp"
#include "music/mix/mixer.hpp"
#include "music/mix/render.hpp"
#include "music/player/program_bank.hpp"
#include "music/track/program.hpp"

namespace velorinth::music {
namespace {

// The length in seconds follows from the header: 32 beats at 120 a minute is 32 * 60 / 120 = 16 s.
// Fixture's tempo and the 16.0 in both x_real_time counters repeat these numbers by hand, so a
// change to @tempo or @length has to be made there too. Motifs are placed to fill the loop: walk
// spans 8 beats and is placed four times, four and eighths span 4 beats and are placed eight
// times.
const char* const SONG = R"(# Songs
## bench
@tempo 120
@length 32
@layer Pad
@layer Bass
@layer Bells
@layer Kick
@layer Hats
@layer Lead
@layer Answer

# Layers
## Pad
@loop 32
@effect reverb 0.7 0.6 0.35 0.02
pad 0 -12 8
pad 8 -9 8
pad 16 -14 8
pad 24 -12 8
## Bass
@loop 32
motif walk 0 bass transpose -24
motif walk 8 bass transpose -21
motif walk 16 bass transpose -26
motif walk 24 bass transpose -24
## Bells
@loop 32
@effect echo 0.375 0.35 0.3
motif hook 0 bell transpose 12
motif hook 8 bell transpose 15
motif hook 16 bell transpose 10
motif hook 24 bell transpose 12
## Kick
@loop 32
motif four 0 kick
motif four 4 kick
motif four 8 kick
motif four 12 kick
motif four 16 kick
motif four 20 kick
motif four 24 kick
motif four 28 kick
## Hats
@loop 32
motif eighths 0 hat
motif eighths 4 hat
motif eighths 8 hat
motif eighths 12 hat
motif eighths 16 hat
motif eighths 20 hat
motif eighths 24 hat
motif eighths 28 hat
## Lead
@loop 32
@effect echo 0.25 0.3 0.25
@effect reverb 0.5 0.5 0.2 0.01
motif hook 0 lead
motif hook 4 lead transpose 2
motif hook 8 lead transpose 3
motif hook 12 lead transpose 5
motif hook 16 lead transpose 7
motif hook 20 lead transpose 5
motif hook 24 lead transpose 3
motif hook 28 lead transpose 2
## Answer
@loop 32
motif hook 2 lead transpose -5
motif hook 10 lead transpose -2
motif hook 18 lead transpose 0
motif hook 26 lead transpose -7

# Motifs
## hook
0 0 0.5
0.5 3 0.5
1 7 0.5
1.5 5 0.5
2 3 1
3 0 1
## walk
0 0 1
1 7 1
2 12 1
3 7 1
4 5 1
5 0 1
6 3 1
7 5 1
## four
0 0 0.5
1 0 0.5
2 0 0.5
3 0 0.5
## eighths
0 0 0.1
0.5 0 0.1
1 0 0.1
1.5 0 0.1
2 0 0.1
2.5 0 0.1
3 0 0.1
3.5 0 0.1

# Sounds
## pad
triangle 0.6
sine 0.4
@attack 0.35
@release 0.9
@volume 0.22
## bass
saw 0.5
sine 0.5
@attack 0.005
@decay 0.55
@volume 0.5
## bell
sine 0.8
triangle 0.2
@attack 0.004
@decay 1.1
@volume 0.32
## kick
sine 1
@slide -30 0.09
@attack 0.001
@decay 0.28
@volume 0.75
## hat
sine 0.02
@noise 1
@decay 0.05
@volume 0.18
## lead
sine 0.7
triangle 0.3
@attack 0.01
@release 0.25
@vibrato 5 0.12
@filter 3000 2000 0.2
@volume 0.3
)";

// The parsed synthetic song with its layer names in song order. Both lookups are used directly, so
// SONG has to parse and hold a song called "bench".
struct Fixture {
    SongProgram program;
    std::vector<std::string> layers;
    // Tempo, ramp and length in beats, the order BuiltinSong fills them in; these match @tempo and
    // @length in SONG.
    Tempo tempo{120.0f, 1.0f, 32.0f};
    Fixture() {
        program = *SongProgram::from_sources({{"bench.track", SONG}}, "bench.track");
        layers = program.resolve_song("bench")->layers;
    }
};

// Parsed on the first call and shared by the three synthetic benchmarks, so repeated runs of a
// benchmark function don't parse the text again.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void RenderSongOneThread(benchmark::State& state) {
    const Fixture& f = fixture();
    // Built before the loop, so that only rendering is timed.
    const ProgramBank bank(f.program);
    for (auto _ : state) {
        for (const std::string& name : f.layers) {
            auto buffer = render_layer_buffer(bank, *bank.layer(name), f.tempo, {});
            // Nothing reads the buffer, so this keeps the compiler from dropping the render.
            benchmark::DoNotOptimize(buffer);
        }
    }
    // Seconds of music rendered per second of wall time. With 50 iterations in 2 s, 16 * 50 / 2
    // gives 400 times real time.
    state.counters["x_real_time"] =
        benchmark::Counter(16.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RenderSongOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void RenderSongThreaded(benchmark::State& state) {
    const Fixture& f = fixture();
    const ProgramBank bank(f.program);
    for (auto _ : state) {
        // One call takes the whole list of names, where RenderSongOneThread goes through it layer
        // by layer; the ratio of the two counters is the gain from threading.
        auto buffers = render_layers_threaded(bank, f.layers, f.tempo, {}, false);
        benchmark::DoNotOptimize(buffers);
    }
    state.counters["x_real_time"] =
        benchmark::Counter(16.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is what counts here: the CPU time of the calling thread alone would leave out work
// done on other threads.
BENCHMARK(RenderSongThreaded)->Unit(benchmark::kMillisecond)->UseRealTime();

// The audio thread's share: mixing one second of the seven rendered layers.
void MixOneSecond(benchmark::State& state) {
    const Fixture& f = fixture();
    const ProgramBank bank(f.program);
    // Rendered once, ahead of the loop; each iteration builds its mixer from these same buffers.
    auto buffers = *render_layers_threaded(bank, f.layers, f.tempo, {}, false);
    std::vector<const Layer*> layers;
    for (const std::string& name : f.layers)
        layers.push_back(bank.layer(name));
    // Two floats for each of the 44,100 frames; fill is given the number of frames, not of floats.
    std::vector<float> out(2 * 44'100);
    for (auto _ : state) {
        // Each iteration gets a new mixer, so every fill starts from the same position instead of
        // running on through the song. The clock stands still while it is built.
        state.PauseTiming();
        MixerBuild build = build_mixer_from(layers, buffers, f.tempo, 0, {});
        // Reads the target volumes before build.layers is moved out on the next line.
        auto shared = std::make_shared<SharedMix>(build.target_volumes, 1.0f);
        MasterMix mix(std::move(build.layers), shared, 0, std::nullopt, {}, {}, {});
        state.ResumeTiming();
        benchmark::DoNotOptimize(mix.fill(out.data(), 44'100));
    }
}
BENCHMARK(MixOneSecond)->Unit(benchmark::kMicrosecond);

// A built-in fight song as the song player renders it: the warden's phases in one
// program behind the generated "fight.track", the song's own tempo and parameters.
struct BuiltinSong {
    SongProgram program;
    const Song* song = nullptr;
    Tempo tempo;
    Parameters parameters;

    BuiltinSong(int warden, const std::string& name) {
        std::vector<TrackSource> sources = builtin_track_sources();
        sources.emplace_back("fight.track", fight_track(warden));
        program = *SongProgram::from_sources(sources, "fight.track");
        // Looked up in the member, once it is assigned, because song is used for as long as this
        // object lives.
        song = program.resolve_song(name);
        // Needed here only to work out the length; RenderBuiltinSong renders by layer name from a
        // bank of its own.
        const std::vector<const Layer*> layers = *resolve_layers(ProgramBank(program), *song);
        const float length = song_length(program.document.sections, *song, layers);
        // Floors keep all three values above zero: a tempo of 0 becomes 1 and a ramp of 0 becomes
        // 0.001, while a tempo of 90 stays 90.
        tempo = Tempo{std::max(song->tempo, 1.0f), std::max(song->tempo_ramp, 0.001f), std::max(length, 1.1920929e-7f)};
        parameters = Parameters(song->params.begin(), song->params.end());
    }
};

void RenderBuiltinSong(benchmark::State& state, int warden, const std::string& name) {
    // Differs by song, so it is built anew on each call, outside the timed loop.
    const BuiltinSong fixture(warden, name);
    const ProgramBank bank(fixture.program);
    for (auto _ : state) {
        auto buffers = render_layers_threaded(bank, fixture.song->layers, fixture.tempo, fixture.parameters, false);
        benchmark::DoNotOptimize(buffers);
    }
}

// The slowest songs of the game, each with every layer.
const bool BUILTIN_ROWS = [] {
    // Runs while the program's static variables are set up, so the rows are registered before main
    // starts the benchmarks.
    const std::pair<int, const char*> songs[] = {{5, "mara3"},  {5, "mara2"},  {2, "drift3"},
                                                 {2, "drift2"}, {0, "lumen3"}, {6, "composer6"}};
    for (const auto& [warden, name] : songs) {
        // The song's name becomes part of the row's name, as in RenderBuiltinSong/mara3, so a
        // filter can pick one song. The arguments after the function are stored and handed to it
        // on each run.
        benchmark::RegisterBenchmark((std::string("RenderBuiltinSong/") + name).c_str(), RenderBuiltinSong, warden,
                                     std::string(name))
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()  // every thread's share: wall time alone hides a busy machine
            ->UseRealTime();
    }
    // The value itself carries nothing; it gives the variable an initialiser, which is what makes
    // the lambda run.
    return true;
}();

}  // namespace
}  // namespace velorinth::music
