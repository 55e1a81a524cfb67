// Throughput of the synthesizer's hot paths: voice samples and layer effects.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "music/synth/effects.hpp"
#include "music/synth/instrument.hpp"
#include "music/synth/voice.hpp"

namespace velorinth::music {
namespace {

// Two harmonics, vibrato and a filter with an envelope: a typical lead sound.
Sound lead_sound() {
    Sound sound;
    sound.harmonics = {Harmonic{"saw", 1.0f, 0.6f, 0.0f}, Harmonic{"triangle", 2.0f, 0.3f, 0.0f}};
    sound.vibrato = Modulation{"sine", 5.5f, 0.15f};
    sound.attack = Ramp{0.01f, Curve::linear()};
    sound.decay = Ramp{0.2f, Curve::ease()};
    sound.release = Ramp{0.1f, Curve::ease()};
    sound.filter_cutoff = 1800.0f;
    sound.filter_env_amount = 3000.0f;
    sound.filter_env = Ramp{0.15f, Curve::ease_out_only()};
    sound.volume = 0.5f;
    return sound;
}

// One sine harmonic and nothing else: the floor under every voice.
Sound plain_sound() {
    Sound sound;
    sound.harmonics = {Harmonic{"sine", 1.0f, 1.0f, 0.0f}};
    return sound;
}

// Measures blocks of samples pulled one at a time from a single voice, which carries on from one
// iteration to the next, so successive blocks cover different stretches of the sound.
void run_voice(benchmark::State& state, const Sound& sound) {
    const NoWaves bank;
    // Resolved once, before the timing, and held by shared pointer so that each replacement voice
    // can be given the same tables.
    const auto tables = std::make_shared<const std::vector<WaveTable>>(*resolve_waves(bank, sound));
    const LfoTables lfo = *lfo_tables(bank, sound);
    const auto fresh_voice = [&] {
        return with_lfo_tables(with_tables(Voice::create(sound, 330.0f, 2.0f), tables), lfo.vibrato, lfo.tremolo);
    };
    Voice voice = fresh_voice();
    constexpr int BLOCK = 4096;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < BLOCK; ++i) {
            auto sample = voice.next();
            // An empty sample means the voice has ended. A new one takes over within the same
            // pass, so a block still adds up exactly 4096 samples; the cost of creating that voice
            // is part of the measured time.
            if (!sample) {
                voice = fresh_voice();
                sample = voice.next();
            }
            sum += *sample;
        }
        // The sum depends on each sample, so keeping it alive stops the compiler from dropping the
        // loop's work.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

void voice_samples(benchmark::State& state) {
    run_voice(state, lead_sound());
}
BENCHMARK(voice_samples);

void voice_samples_plain(benchmark::State& state) {
    run_voice(state, plain_sound());
}
BENCHMARK(voice_samples_plain);

// Interleaved stereo: frame f fills slots 2f and 2f + 1, so frame 3 lands in 6 and 7. The two
// channels differ in level and frequency.
std::vector<float> stereo_signal(std::size_t frames) {
    std::vector<float> buffer(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        buffer[2 * f] = 0.5f * std::sin(static_cast<float>(f) * 0.05f);
        buffer[2 * f + 1] = 0.4f * std::sin(static_cast<float>(f) * 0.031f);
    }
    return buffer;
}

// One second of stereo per iteration, processed by a processor that keeps its
// state across iterations (refilling the buffer keeps the levels realistic).
template <typename Processor, typename Settings>
void effect_throughput(benchmark::State& state, Settings settings) {
    constexpr std::size_t FRAMES = SAMPLE_RATE;
    const std::vector<float> source = stereo_signal(FRAMES);
    std::vector<float> work(source.size());
    Processor processor(settings);
    for (auto _ : state) {
        // The processor works in place, so without this copy each pass would be fed the previous
        // pass's output. The copy is timed too.
        std::copy(source.begin(), source.end(), work.begin());
        processor.process(work);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    // Counts frames, not floats: a left and right pair is one item.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(FRAMES));
}

void echo_frames(benchmark::State& state) {
    effect_throughput<Echo>(state, EchoSettings{0.3f, 0.5f, 0.4f});
}
BENCHMARK(echo_frames);

void reverb_frames(benchmark::State& state) {
    effect_throughput<Reverb>(state, ReverbSettings{0.8f, 0.7f, 0.35f, 0.02f});
}
BENCHMARK(reverb_frames);

}  // namespace
}  // namespace velorinth::music
