// The render pool: task groups run every task once, waiters help with their own
// tasks instead of blocking the pool, failures come back as text, and a pool
// without workers still finishes the groups its callers wait for.
#include "music/mix/render_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// Holds one worker of a pool until released.
struct Blocker {
    std::latch holding{1};
    std::promise<void> release;

    explicit Blocker(RenderPool& pool) {
        EXPECT_TRUE(pool.submit(
            [this, gate = release.get_future().share()] {
                holding.count_down();
                gate.wait();
            },
            RenderPriority::Urgent));
        holding.wait();
    }
    void let_go() { release.set_value(); }
};

// Names of the tasks in the order they ran.
struct RunLog {
    std::mutex mutex;
    std::vector<std::string> order;
    std::function<void()> entry(std::string name) {
        return [this, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
        };
    }
    void wait_for(std::size_t count) {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (order.size() >= count) return;
            }
            std::this_thread::yield();
        }
    }
};

TEST(RenderPool, RaisingAPriorityMovesItsQueuedTasksAheadOfBackgroundWork) {
    RenderPool pool(1);
    Blocker blocker(pool);
    RunLog log;
    auto prepared = std::make_shared<TaskPriority>(RenderPriority::Background);
    ASSERT_TRUE(pool.submit(log.entry("other 1"), RenderPriority::Background));
    ASSERT_TRUE(pool.submit(log.entry("prepared 1"), prepared));
    ASSERT_TRUE(pool.submit(log.entry("other 2"), RenderPriority::Background));
    ASSERT_TRUE(pool.submit(log.entry("prepared 2"), prepared));
    pool.raise(*prepared);
    pool.raise(*prepared);  // once is enough; again changes nothing
    EXPECT_EQ(prepared->get(), RenderPriority::Urgent);
    ASSERT_TRUE(pool.submit(log.entry("urgent"), RenderPriority::Urgent));  // queued after the raise
    blocker.let_go();
    log.wait_for(5);
    const std::vector<std::string> expected{"prepared 1", "prepared 2", "urgent", "other 1", "other 2"};
    EXPECT_EQ(log.order, expected);
}

TEST(RenderPool, ARaisedTaskQueuesItsOwnTasksUrgentAndTheOnesAlreadyQueuedMove) {
    // Both workers held; a background render starts on one of them and queues its
    // layers behind other background work; it is raised between its two layers.
    RenderPool pool(2);
    Blocker first(pool);
    Blocker second(pool);
    RunLog log;
    auto render = std::make_shared<TaskPriority>(RenderPriority::Background);
    std::latch first_queued(1);
    std::latch second_queued(1);
    std::promise<void> raised;
    std::promise<void> finish;
    ASSERT_TRUE(pool.submit(
        [&, raised_gate = raised.get_future().share(), finish_gate = finish.get_future().share()] {
            TaskGroup layers(pool);
            layers.run(log.entry("layer 1"));
            first_queued.count_down();
            raised_gate.wait();
            layers.run(log.entry("layer 2"));
            second_queued.count_down();
            finish_gate.wait();  // the other worker alone picks the queued tasks
            layers.wait();
        },
        render));
    ASSERT_TRUE(pool.submit(log.entry("other"), RenderPriority::Background));
    second.let_go();
    first_queued.wait();
    pool.raise(*render);
    raised.set_value();
    second_queued.wait();
    first.let_go();
    log.wait_for(3);
    finish.set_value();
    const std::vector<std::string> expected{"layer 1", "layer 2", "other"};
    EXPECT_EQ(log.order, expected);
}

TEST(RenderPool, ABackgroundRenderWaitingForItsLayersTakesUrgentWorkMeanwhile) {
    // Both workers inside a background render: one waits for the layer the other is
    // still making. An urgent render asked for now must not wait for that layer.
    RenderPool pool(2);
    std::latch layer_started(1);
    std::promise<void> finish_layer;
    ASSERT_TRUE(pool.submit(
        [&, gate = finish_layer.get_future().share()] {
            TaskGroup layers(pool);
            layers.run([&, gate] {
                layer_started.count_down();
                gate.wait();
            });
            layer_started.wait();  // taken by the other worker, not by this one as it waits
            layers.wait();
        },
        RenderPriority::Background));
    layer_started.wait();
    std::promise<void> urgent_ran;
    auto ran = urgent_ran.get_future();
    ASSERT_TRUE(pool.submit([&] { urgent_ran.set_value(); }, RenderPriority::Urgent));
    const bool in_time = ran.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    finish_layer.set_value();
    EXPECT_TRUE(in_time);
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
