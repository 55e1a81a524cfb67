// The lane kernels, built once for any x86-64 processor and once for AVX2, and the
// choice between them.
#include "music/synth/lanes.hpp"

#include <immintrin.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <span>
#include <utility>

#include "music/song/waveform.hpp"

namespace velorinth::music::lanes {

namespace {

constexpr float RATE = static_cast<float>(SAMPLE_RATE);

namespace plain {
#define LANES_TARGET
#define LANES_GATHER 0
#include "music/synth/lanes_kernels.inc"
#undef LANES_TARGET
#undef LANES_GATHER
}  // namespace plain

namespace avx2 {
#define LANES_TARGET __attribute__((target("avx2")))
#define LANES_GATHER 1
#include "music/synth/lanes_kernels.inc"
#undef LANES_TARGET
#undef LANES_GATHER
}  // namespace avx2

bool has_avx2() {
    static const bool present = __builtin_cpu_supports("avx2");
    return present;
}

std::atomic<Path> chosen{best_path()};

}  // namespace

Path best_path() {
    return has_avx2() ? Path::Avx2 : Path::Plain;
}

const Kernels& kernels(Path path) {
    return path == Path::Avx2 && has_avx2() ? avx2::KERNELS : plain::KERNELS;
}

const Kernels& active() {
    return kernels(chosen.load(std::memory_order_relaxed));
}

void use_path(Path path) {
    chosen.store(path, std::memory_order_relaxed);
}

}  // namespace velorinth::music::lanes
