// The cache of rendered songs: a render is asked for, polled and kept, never waited
// for and never started twice; what determines a render is its key; memory stays
// within the budget.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "music/player/render_cache.hpp"

namespace velorinth::music {
namespace {

std::shared_ptr<const SongProgram> program(const std::string& text) {
    auto built = SongProgram::from_sources({{"test.track", text}}, "test.track");
    EXPECT_TRUE(built) << (built ? "" : built.error().message());
    return std::make_shared<const SongProgram>(std::move(*built));
}

// Two one-second songs; "filtered" reads the parameter "cut" through its filter and
// "plain" reads nothing; "broken" plays a sound that does not exist.
const char* const SONGS = R"(# Songs
## plain
@tempo 120
@length 2
@param mood 1
@layer tone
## filtered
@tempo 120
@length 2
@layer swept
## broken
@tempo 120
@length 2
@layer missing

# Layers
## tone
sine 0 0 2
## swept
@effect lowpass param cut 200 4000
sine 0 0 2
## missing
nowhere 0 0 2
)";

RenderRequest request_for(const std::shared_ptr<const SongProgram>& songs, const std::string& name,
                          const Parameters& params = {}, std::optional<float> tempo = std::nullopt) {
    auto request = song_request(songs, "", name, tempo, params, false);
    EXPECT_TRUE(request) << (request ? "" : request.error().message());
    return *request;
}

// Polls until the render is done, the way the game does once a frame.
RenderCache::Status await(RenderCache& cache, const RenderRequest& request) {
    RenderCache::Status status = cache.request(request, RenderPriority::Urgent);
    for (int i = 0; i < 20'000 && status.pending(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cache.poll();
        status = cache.request(request, RenderPriority::Urgent);
    }
    return status;
}

TEST(RenderCache, ARenderIsPolledNeverWaitedForAndStartedOnce) {
    // The pool's only worker is held, so nothing renders until the test lets it go.
    RenderPool pool(1);
    std::latch holding(1);
    std::promise<void> release;
    ASSERT_TRUE(pool.submit([&holding, done = release.get_future().share()] {
        holding.count_down();
        done.wait();
    }));
    holding.wait();

    RenderCache cache(RenderCache::DEFAULT_BUDGET_BYTES, pool);
    const auto songs = program(SONGS);
    const RenderRequest plain = request_for(songs, "plain");
    EXPECT_TRUE(cache.request(plain, RenderPriority::Background).pending());
    for (int i = 0; i < 10; ++i) {
        cache.poll();  // returns at once: the render cannot have run
        EXPECT_TRUE(cache.request(plain, RenderPriority::Urgent).pending());
    }
    EXPECT_TRUE(cache.has(render_key(plain)));
    EXPECT_EQ(cache.renders_started(), 1u);
    EXPECT_EQ(cache.bytes(), 0u);

    release.set_value();
    const RenderCache::Status done = await(cache, plain);
    ASSERT_TRUE(done.ready);
    EXPECT_EQ(cache.bytes(), done.ready->bytes());
    EXPECT_EQ(done.ready->buffers.size(), 1u);
    // Asked again, the very same buffers come back without a second render.
    EXPECT_EQ(cache.request(plain, RenderPriority::Urgent).ready, done.ready);
    EXPECT_EQ(cache.renders_started(), 1u);
}

TEST(RenderCache, ARenderQueuedInTheBackgroundAndAskedForUrgentlyRunsFirst) {
    // One worker, held while a song prepared ahead queues behind another; then the
    // prepared one is asked for urgently, and an urgent probe queued after that holds
    // the worker again: by then the asked-for song must be done and the other untouched.
    RenderPool pool(1);
    auto hold = [&pool](std::shared_future<void> gate, std::latch& holding) {
        EXPECT_TRUE(pool.submit(
            [gate, &holding] {
                holding.count_down();
                gate.wait();
            },
            RenderPriority::Urgent));
    };
    std::latch held(1);
    std::promise<void> release;
    hold(release.get_future().share(), held);
    held.wait();

    RenderCache cache(RenderCache::DEFAULT_BUDGET_BYTES, pool);
    const auto songs = program(SONGS);
    const RenderRequest other = request_for(songs, "filtered", {{"cut", 0.5f}});
    const RenderRequest prepared = request_for(songs, "plain");
    EXPECT_TRUE(cache.request(other, RenderPriority::Background).pending());
    EXPECT_TRUE(cache.request(prepared, RenderPriority::Background).pending());
    EXPECT_TRUE(cache.request(prepared, RenderPriority::Urgent).pending());
    std::latch probing(1);
    std::promise<void> end_probe;
    hold(end_probe.get_future().share(), probing);
    release.set_value();
    probing.wait();
    cache.poll();
    EXPECT_TRUE(cache.request(prepared, RenderPriority::Urgent).ready);
    EXPECT_TRUE(cache.request(other, RenderPriority::Background).pending());
    end_probe.set_value();
    EXPECT_TRUE(await(cache, other).ready);
    EXPECT_EQ(cache.renders_started(), 2u);
}

TEST(RenderCache, APinnedProgramStaysWhateverTheBudget) {
    const auto fight = program(SONGS);
    const auto other = program(SONGS);
    const RenderRequest plain = request_for(fight, "plain");
    const RenderRequest filtered = request_for(fight, "filtered", {{"cut", 0.5f}});
    RenderCache probe;
    const std::size_t one_song = await(probe, plain).ready->bytes();
    // Room for one song, and the pinned program has two.
    RenderCache cache(one_song + one_song / 2);
    cache.pin(fight);
    ASSERT_TRUE(await(cache, plain).ready);
    ASSERT_TRUE(await(cache, filtered).ready);
    // The newest render stays until it is taken, even beyond the budget.
    const RenderRequest elsewhere = request_for(other, "plain");
    ASSERT_TRUE(await(cache, elsewhere).ready);
    const RenderRequest elsewhere_too = request_for(other, "filtered", {{"cut", 0.5f}});
    ASSERT_TRUE(await(cache, elsewhere_too).ready);
    EXPECT_TRUE(cache.has(render_key(plain)));
    EXPECT_TRUE(cache.has(render_key(filtered)));
    EXPECT_FALSE(cache.has(render_key(elsewhere)));
    EXPECT_EQ(cache.renders_started(), 4u);
    // Another pin lets the first program's renders go.
    cache.pin(other);
    EXPECT_FALSE(cache.has(render_key(plain)));
    EXPECT_FALSE(cache.has(render_key(filtered)));
    EXPECT_TRUE(cache.has(render_key(elsewhere_too)));
}

TEST(RenderCache, KeysFollowWhatTheSamplesDependOn) {
    const auto songs = program(SONGS);
    const RenderRequest plain = request_for(songs, "plain");
    const RenderRequest filtered = request_for(songs, "filtered", {{"cut", 0.5f}});
    RenderRequest muted = plain;
    muted.respect_mute_solo = true;
    const struct {
        const char* name;
        RenderRequest a;
        RenderRequest b;
        bool same;
    } cases[] = {
        {"a parameter no layer reads", plain, request_for(songs, "plain", {{"mood", 3.0f}}), true},
        {"another tempo", plain, request_for(songs, "plain", {}, 90.0f), false},
        {"another song", plain, request_for(songs, "filtered"), false},
        {"the same filter value", filtered, request_for(songs, "filtered", {{"cut", 0.5f}}), true},
        {"another filter value", filtered, request_for(songs, "filtered", {{"cut", 0.25f}}), false},
        {"mute and solo respected", plain, muted, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render_key(c.a) == render_key(c.b), c.same) << c.name;
}

TEST(RenderCache, KeepsWithinItsBudgetTheLeastRecentlyUsedLeavingFirst) {
    const auto songs = program(SONGS);
    const RenderRequest plain = request_for(songs, "plain");
    const RenderRequest filtered = request_for(songs, "filtered", {{"cut", 0.5f}});
    // Room for one of the two songs only.
    RenderCache probe;
    const std::size_t one_song = await(probe, plain).ready->bytes();
    RenderCache cache(one_song + one_song / 2);
    const auto first = await(cache, plain).ready;
    ASSERT_TRUE(first);
    ASSERT_TRUE(await(cache, filtered).ready);
    EXPECT_LE(cache.bytes(), cache.budget());
    EXPECT_FALSE(cache.has(render_key(plain)));
    EXPECT_TRUE(cache.has(render_key(filtered)));
    // A render that still plays outlives its place in the cache.
    ASSERT_TRUE(first->buffers.front());
    EXPECT_EQ(first->buffers.front()->size(), 2u * 44'100u);
}

TEST(RenderCache, AFailedRenderIsReportedOnce) {
    const auto songs = program(SONGS);
    RenderCache cache;
    const RenderRequest broken = request_for(songs, "broken");
    const RenderCache::Status failed = await(cache, broken);
    ASSERT_TRUE(failed.failed);
    EXPECT_EQ(failed.failed->message(), "unknown sound 'nowhere'");
    EXPECT_FALSE(cache.has(render_key(broken)));
}

}  // namespace
}  // namespace velorinth::music
