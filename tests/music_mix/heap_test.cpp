// Scratch blocks kept from one render for the next: reused in place, within their bound.
#include "music/mix/heap.hpp"

#include <gtest/gtest.h>

namespace velorinth::music {
namespace {

constexpr std::size_t LARGE = SEPARATELY_MAPPED_BYTES / sizeof(float);  // samples of a block worth keeping

TEST(KeptScratch, ABlockIsKeptForTheNextRenderThatFitsInIt) {
    KeptScratch kept(std::size_t{16} << 20);
    float* first = nullptr;
    {
        ScratchSamples samples(4 * LARGE, kept);
        first = samples.data();
        samples.data()[4 * LARGE - 1] = 1.0f;
    }
    // The block comes back when its ScratchSamples leaves scope, and bytes() counts just the
    // blocks waiting for reuse.
    EXPECT_EQ(kept.bytes(), 4 * LARGE * sizeof(float));
    {
        ScratchSamples bigger(5 * LARGE, kept);  // does not fit: a fresh block
        EXPECT_NE(bigger.data(), first);
        ScratchSamples smaller(2 * LARGE, kept);
        EXPECT_EQ(smaller.data(), first);
        EXPECT_EQ(kept.bytes(), 0u);
    }
    // The block lent to the smaller request returns at its full size, so the sum is 4 + 5 = 9
    // times LARGE, not 2 + 5 = 7.
    EXPECT_EQ(kept.bytes(), 9 * LARGE * sizeof(float));
    kept.release();
    EXPECT_EQ(kept.bytes(), 0u);
}

TEST(KeptScratch, TheSmallestBlockThatFitsIsTaken) {
    KeptScratch kept(std::size_t{16} << 20);
    float* small = nullptr;
    {
        ScratchSamples a(3 * LARGE, kept);
        ScratchSamples b(2 * LARGE, kept);
        ScratchSamples c(6 * LARGE, kept);
        // Destruction runs in reverse, handing back 6, 2, then 3 times LARGE. The best fit is thus
        // neither the first nor the last returned, so taking either end would fail the test.
        small = b.data();
    }
    ScratchSamples taken(2 * LARGE, kept);
    EXPECT_EQ(taken.data(), small);
}

TEST(KeptScratch, SmallBlocksAndBlocksBeyondTheBoundAreNotKept) {
    KeptScratch kept(5 * LARGE * sizeof(float));
    { ScratchSamples tiny(LARGE - 1, kept); }
    // One sample short of LARGE is already too small to keep.
    EXPECT_EQ(kept.bytes(), 0u);
    {
        ScratchSamples a(3 * LARGE, kept);
        ScratchSamples b(3 * LARGE, kept);
    }
    EXPECT_EQ(kept.bytes(), 3 * LARGE * sizeof(float));  // the second would pass the bound
}

TEST(KeptScratch, AMovedBlockIsHandedBackOnce) {
    KeptScratch kept(std::size_t{16} << 20);
    {
        ScratchSamples first(LARGE, kept);
        ScratchSamples second(std::move(first));
        EXPECT_NE(second.data(), nullptr);
    }
    // Both objects are destroyed at the brace above; a moved-from one that still handed back its
    // block would make this 2 * LARGE.
    EXPECT_EQ(kept.bytes(), LARGE * sizeof(float));
}

}  // namespace
}  // namespace velorinth::music
