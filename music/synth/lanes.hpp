// The parts of a voice's sample that do not depend on the sample before it, worked
// out for a block of samples eight lanes at a time. Every lane does the operations
// `Voice::next` does for its sample, in the same order and in 32-bit floats (64-bit
// where the phase remainder needs them), so a block gives the bits the samples give
// one by one. The kernels are built twice from one source: for any x86-64 processor
// (SSE2, four lanes per instruction) and for processors with AVX2; which one runs is
// chosen once, at run time. Both do the same IEEE operations, so they agree bit for
// bit; only their speed differs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velorinth::music::lanes {

// A harmonic that plays through its table (a table of size 0 adds 0).
struct Oscillator {
    const float* table = nullptr;
    std::uint32_t size = 0;
    float ratio = 0.0f;
    float weight = 0.0f;
};

// What steps 4, 9 and 10 of a sample read, one value per sample of the block. A null
// list stands for the value the step takes when its stage is off.
struct OutputSteps {
    const float* attack = nullptr;  // step 2's level
    const float* decay = nullptr;   // step 3's two factors of the end level
    const float* release = nullptr;
    float sustain = 1.0f;
    const float* tremolo = nullptr;  // null: 1
    const float* noise = nullptr;    // null: 0
    float noise_amount = 0.0f;
    const float* harmonics = nullptr;
    bool distortion_on = false;
    float drive = 1.0f;  // distortion + 1
    float volume = 1.0f;
    const float* envelope = nullptr;  // the volume envelope's value; null: `constant_envelope`
    float constant_envelope = 1.0f;
};

struct Kernels {
    // sum[k] = the harmonics of a sample at phases[k] (step 8): from 0, each oscillator's
    // table_sample(ratio · phase) · weight added in order.
    void (*oscillate)(const float* phases, std::size_t count, const Oscillator* oscillators,
                      std::size_t oscillator_count, float* sum);
    // The next `count` values of the noise generator (step 6), advancing its state.
    void (*noise)(std::uint32_t& state, std::size_t count, float* values);
    // step[k] = f · 2π / SR with f = frequency[k] (or `constant_frequency` when null),
    // multiplied by factor[k] where a factor list is given and its value is not 1
    // (steps 12 to 14 without the serial sum).
    void (*phase_steps)(float constant_frequency, const float* frequency, const float* factor, std::size_t count,
                        float* step);
    // y[k] of step 10, before the filter: envelope gain, signal and drive, output level.
    void (*output)(const OutputSteps& steps, std::size_t count, float* y);
    // A mono part panned into interleaved stereo frames: out[2k] += left · voice[k] and
    // out[2k + 1] += right · voice[k], for k in [0, count).
    void (*add_panned)(const float* voice, std::size_t count, float left, float right, float* out);
};

enum class Path : std::uint8_t { Plain, Avx2 };

// The fastest path this processor runs.
Path best_path();
const Kernels& kernels(Path path);

// The kernels voices use: the best path's, unless `use_path` chose another.
const Kernels& active();
// For tests, which compare the paths: every voice rendered from now on uses `path`
// (falling back to the plain one where the processor lacks AVX2).
void use_path(Path path);

}  // namespace velorinth::music::lanes
