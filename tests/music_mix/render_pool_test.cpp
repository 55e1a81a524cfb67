// The render pool: task groups run every task once, waiters help with their own
// tasks instead of blocking the pool, failures come back as text, and a pool
// without workers still finishes the groups its callers wait for.
#include "music/mix/render_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace velorinth::music {
namespace {

TEST(RenderPool, AGroupWaitsForEveryTask) {
    for (std::size_t workers : {0u, 1u, 2u}) {
        RenderPool pool(workers);
        std::atomic<int> done{0};
        TaskGroup group(pool);
        for (int i = 0; i < 100; ++i)
            group.run([&] { done.fetch_add(1); });
        EXPECT_EQ(group.wait(), std::nullopt);
        EXPECT_EQ(done.load(), 100) << workers << " workers";
    }
}

TEST(RenderPool, TasksThatWaitForTheirOwnGroupsNeverStallThePool) {
    // One worker, and every outer task waits on an inner group: the waiters run the
    // inner tasks themselves.
    RenderPool pool(1);
    std::atomic<int> inner{0};
    TaskGroup outer(pool);
    for (int i = 0; i < 8; ++i) {
        outer.run([&] {
            TaskGroup group(pool);
            for (int k = 0; k < 10; ++k)
                group.run([&] { inner.fetch_add(1); });
            group.wait();
        });
    }
    EXPECT_EQ(outer.wait(), std::nullopt);
    EXPECT_EQ(inner.load(), 80);
}

TEST(RenderPool, AWaiterRunsOnlyItsOwnGroupsTasks) {
    // Without workers nothing runs but what a waiter picks up. Were a waiter to take
    // another group's task, which may wait on a group of its own and take another,
    // thousands of layers would nest on its stack.
    RenderPool pool(0);
    std::atomic<int> others{0};
    TaskGroup other(pool);
    for (int i = 0; i < 3; ++i)
        other.run([&] { others.fetch_add(1); });
    bool mine = false;
    TaskGroup own(pool);
    own.run([&] { mine = true; });
    EXPECT_EQ(own.wait(), std::nullopt);
    EXPECT_TRUE(mine);
    EXPECT_EQ(others.load(), 0);
    EXPECT_EQ(other.wait(), std::nullopt);
    EXPECT_EQ(others.load(), 3);
}

TEST(RenderPool, AThrowingTaskFailsItsGroupAndTheRestStillRun) {
    RenderPool pool(2);
    std::atomic<int> done{0};
    TaskGroup group(pool);
    group.run([] { throw std::length_error("too long"); });
    for (int i = 0; i < 10; ++i)
        group.run([&] { done.fetch_add(1); });
    EXPECT_EQ(group.wait(), "too long");
    EXPECT_EQ(done.load(), 10);
}

TEST(RenderPool, SubmittingNeedsAWorker) {
    RenderPool none(0);
    EXPECT_EQ(none.threads(), 0u);
    EXPECT_FALSE(none.submit([] {}));

    RenderPool one(1);
    std::atomic<bool> ran{false};
    EXPECT_TRUE(one.submit([&] { ran = true; }));
    while (!ran)
        std::this_thread::yield();
}

TEST(RenderPool, TheSharedPoolHasOneWorkerPerCore) {
    EXPECT_EQ(RenderPool::shared().threads(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace velorinth::music
