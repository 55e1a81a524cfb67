// Stepping a voice must not touch the heap: voices run once per sample for
// every sounding note. The global allocation functions are replaced in this
// test program to count allocations on the current thread.
// The replaced global new and delete below pair malloc with free; GCC cannot see that
// pairing through inlined gtest code and warns about a mismatch that is not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "music/synth/effects.hpp"
#include "music/synth/instrument.hpp"
#include "music/synth/voice.hpp"

namespace {
thread_local std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace velorinth::music {
namespace {

TEST(VoiceAllocation, NextAllocatesNothing) {
    Sound sound = Sound::guitar();
    sound.vibrato = Modulation{"", 5.0f, 0.2f};
    sound.tremolo = Modulation{"triangle", 3.0f, 0.3f};
    sound.arpeggio = {0.0f, 4.0f, 7.0f};
    sound.arpeggio_rate = 8.0f;
    sound.noise = 0.1f;
    sound.filter_cutoff = 900.0f;
    sound.filter_env_amount = 2000.0f;
    sound.filter_env = Ramp{0.05f, Curve::ease()};
    sound.release = Ramp{0.05f, Curve::ease()};
    const LfoTables lfo = *lfo_tables(NoWaves{}, sound);
    Voice voice = with_lfo_tables(with_tables(Voice::create(sound, 220.0f, 0.25f), *resolve_waves(NoWaves{}, sound)),
                                  lfo.vibrato, lfo.tremolo);
    auto [held, handle] = Voice::sustained(sound, 330.0f);

    const std::size_t probe_start = allocations;
    const auto probe = std::make_unique<int>(1);
    ASSERT_EQ(allocations, probe_start + 1) << "the counting allocator is not in use";

    const std::size_t before = allocations;
    std::size_t samples = 0;
    while (voice.next())
        ++samples;
    for (int i = 0; i < 1000; ++i)
        held.next();
    handle.release();
    while (held.next())
        ++samples;
    const std::size_t during = allocations - before;

    EXPECT_EQ(samples, 11025u + 2205u + 2205u);
    EXPECT_EQ(during, 0u);
}

TEST(VoiceAllocation, EffectsProcessWithoutAllocating) {
    std::vector<float> buffer(2 * 4096, 0.25f);
    Echo echo(EchoSettings{0.01f, 0.5f, 0.5f});
    Reverb reverb(ReverbSettings{});
    Compressor compressor(CompressorSettings{0.1f, 4.0f, 0.01f, 0.1f});
    const std::size_t before = allocations;
    echo.process(buffer);
    reverb.process(buffer);
    compressor.process(buffer);
    EXPECT_EQ(allocations - before, 0u);
}

}  // namespace
}  // namespace velorinth::music
