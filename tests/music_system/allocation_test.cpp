// The mixer's pass allocates and frees nothing: not when inputs arrive, not when a
// player moves to its next source, seeks or stops, not when a one-shot ends; nor does
// a song's mix when stingers arrive and end or the next song takes over. Every
// operator new and delete of the process is counted while a pass runs on this thread.
// The replaced global new and delete below pair malloc with free; GCC cannot see that
// pairing through inlined gtest code and warns about a mismatch that is not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "music/mix/mixer.hpp"
#include "music/system/mixer.hpp"
#include "test_sources.hpp"

namespace {

thread_local bool counting = false;
thread_local int allocations = 0;
thread_local int releases = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
namespace {
void release(void* memory) noexcept {
    if (counting && memory) ++releases;
    std::free(memory);
}
}  // namespace
void operator delete(void* memory) noexcept {
    release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    release(memory);
}

namespace velorinth::music {
namespace {

using testing::constant;
using testing::make_source;
using testing::ramp;

void counted_fill(Mixer& mixer, std::vector<float>& block) {
    counting = true;
    mixer.fill(block);
    counting = false;
}

TEST(MixerPass, NeitherAllocatesNorFrees) {
    Mixer mixer(2, 48'000);
    std::vector<float> block(512 * 2);
    MusicPlayer player = mixer.add_player();
    player.append(make_source(ramp(0.001f), 2, 44'100, 700, std::make_shared<testing::Probe>(), true));
    player.append(make_source(constant(0.1f), 1, 44'100, std::nullopt));
    mixer.add(make_source(constant(0.2f), 1, 44'100, 300));
    mixer.add(make_source(constant(0.3f), 2, 48'000, 5'000));

    counted_fill(mixer, block);  // inputs arrive; the one-shot of 300 frames ends
    player.seek(0.001);
    player.set_speed(1.5f);
    counted_fill(mixer, block);  // seek; the player moves on to its second source
    player.pause();
    counted_fill(mixer, block);
    player.resume();
    mixer.add(make_source(constant(0.2f), 1, 44'100, 10));
    counted_fill(mixer, block);
    player.stop();
    counted_fill(mixer, block);  // the player leaves

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(mixer.active_inputs(), 1u);
    mixer.release_finished();
}

TEST(MasterMixPass, StingersAndTheNextSongNeitherAllocateNorFree) {
    auto returns = std::make_shared<MixReturns>();
    auto make = [&](float level, Follower follower) {
        auto inbox = std::make_shared<MixInbox>();
        auto shared = std::make_shared<SharedMix>(std::vector<float>{1.0f}, 1.0f);
        std::vector<MixerLayer> layers;
        layers.push_back(MixerLayer::create(std::vector<float>(2 * 4096, level), false, 0, 0));
        auto mix = std::make_unique<MasterMix>(std::move(layers), shared, 0, std::nullopt, follower, inbox, returns);
        return std::pair{std::move(mix), inbox};
    };
    auto [first, first_inbox] = make(0.1f, Follower{true, 1000});
    auto [second, second_inbox] = make(0.2f, Follower{});
    first_inbox->send_stinger({std::vector<float>(2 * 300, 0.5f), 900});  // sounds across the switch
    second_inbox->send_stinger({std::vector<float>(2 * 100, 0.25f), 0});  // the next song's transition
    first_inbox->send_follower(std::move(second));
    std::vector<float> block(2 * 512);
    counting = true;
    for (int pass = 0; pass < 6; ++pass)
        first->fill(block.data(), 512);
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(releases, 0);
    returns->release();
}

}  // namespace
}  // namespace velorinth::music
