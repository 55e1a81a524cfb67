// Transient effects: the burst cap, seeds, lifetimes and the flash and shake rules.
#include <gtest/gtest.h>

#include "draw/fx.hpp"

namespace velorinth {
namespace {

// Effects are started on a fresh object, time is advanced by hand through update, and the public
// lists and levels are read back. The colours matter only for being different from each other.
const Rgba GOLD = rgb(255, 220, 130);
const Rgba PINK = rgb(255, 92, 128);

TEST(Fx, The92ndBurstDropsTheFirst) {
    Fx fx;
    // The last argument becomes count and so names the burst. After 0..91 the list holds 91
    // bursts, 1 to 91: the oldest is dropped, not the newest.
    for (std::uint32_t i = 0; i < 92; ++i)
        fx.burst({static_cast<float>(i), 0}, GOLD, 14, i);
    ASSERT_EQ(fx.bursts.size(), 91u);
    EXPECT_EQ(fx.bursts.front().count, 1u);
    EXPECT_EQ(fx.bursts.back().count, 91u);
}

TEST(Fx, EveryEffectGetsTheNextSeed) {
    Fx fx;
    fx.burst({}, GOLD, 14, 5);
    fx.burst({}, GOLD, 14, 5);
    fx.wave({}, 70, GOLD);
    // Bursts and waves draw from one chain of seeds that starts at 1, so the wave continues from
    // the second burst. The arithmetic is unsigned and wraps.
    EXPECT_EQ(fx.bursts[0].seed, 1u * 16'882'221u + 1'013'904'223u);
    EXPECT_EQ(fx.bursts[1].seed, fx.bursts[0].seed * 16'882'221u + 1'013'904'223u);
    EXPECT_EQ(fx.waves[0].seed, fx.bursts[1].seed * 16'882'221u + 1'013'904'223u);
}

TEST(Fx, LifetimesEndBurstsAndWaves) {
    Fx fx;
    fx.burst({}, GOLD, 14, 5);
    fx.wave({}, 70, GOLD);
    fx.update(0.5f);
    EXPECT_EQ(fx.waves.size(), 1u);
    fx.update(0.05f);  // the wave is 0.55 s old now
    EXPECT_TRUE(fx.waves.empty());
    EXPECT_EQ(fx.bursts.size(), 1u);
    fx.update(0.62f);  // 1.17 s
    EXPECT_TRUE(fx.bursts.empty());
    EXPECT_FLOAT_EQ(fx.time, 1.17f);
}

TEST(Fx, AWeakerFlashKeepsTheStrongerOneAndItsColour) {
    Fx fx;
    fx.raise_flash(0.5f, PINK);
    fx.raise_flash(0.25f, GOLD);
    EXPECT_FLOAT_EQ(fx.flash, 0.5f);
    EXPECT_EQ(fx.flash_colour, PINK);
    fx.raise_flash(0.5f, GOLD);  // equal level takes over
    EXPECT_EQ(fx.flash_colour, GOLD);
}

TEST(Fx, FlashAndShakeDecay) {
    Fx fx;
    fx.flash = 1.0f;
    fx.shake = 1.0f;
    fx.update(0.1f);
    // The flash loses 0.26 in 0.1 s. The shake falls at 5.5 times its level, but never slower than
    // at level 0.3, and 5.5 * 0.3 = 1.65; that floor lets it reach 0.
    EXPECT_NEAR(fx.flash, 0.74f, 1e-6f);
    EXPECT_NEAR(fx.shake, 1.0f - 0.1f * 5.5f, 1e-6f);
    fx.shake = 0.1f;  // the last 0.3 decays linearly at 1.65 per second
    fx.update(0.05f);
    EXPECT_NEAR(fx.shake, 0.1f - 0.05f * 1.65f, 1e-6f);
    fx.update(1.0f);
    EXPECT_EQ(fx.shake, 0.0f);
    EXPECT_EQ(fx.flash, 0.0f);
}

TEST(Fx, BatchForMatchesColoursExactly) {
    std::vector<std::pair<Rgba, effects::Batch>> batches;
    effects::Batch& gold = batch_for(batches, GOLD);
    // The reference points into the vector, so it is used before the next colour is added, which
    // may move the elements.
    gold.halo({{0, 0}, 1, 0, 0}, 1.0f);
    EXPECT_EQ(&batch_for(batches, GOLD), &batches[0].second);
    Rgba almost = GOLD;
    almost.a = 0.999f;
    batch_for(batches, almost);
    EXPECT_EQ(batches.size(), 2u);
}

}  // namespace
}  // namespace velorinth
