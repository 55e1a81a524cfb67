// The render threads: one bounded pool for the whole process, so rendering
// uses every core without starting a thread per layer (a song of two thousand
// layers would otherwise ask the system for two thousand threads). Work comes
// in task groups: whoever waits for a group runs the group's queued tasks
// meanwhile, so a task may itself split its work into a group and wait for it
// without ever tying up the pool. A task that throws fails its group with the exception's
// text instead of ending the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velorinth::music {

// Urgent work (a song the listener is waiting for) runs before background work
// (a song prepared ahead), whichever was queued first.
enum class RenderPriority : std::uint8_t { Urgent = 0, Background = 1 };

// The priority of one piece of work submitted to the pool, shared by every task it
// spreads into (its layers, their voices), so that raising it (`RenderPool::raise`)
// moves all of them ahead of background work, queued or yet to come.
class TaskPriority {
  public:
    explicit TaskPriority(RenderPriority priority) : value_(priority) {}
    RenderPriority get() const { return value_.load(std::memory_order_relaxed); }

  private:
    friend class RenderPool;
    std::atomic<RenderPriority> value_;
};

class RenderPool;

// Tasks that are waited for together. A group outlives none of its tasks: `wait`
// returns only once every task has finished.
class TaskGroup {
  public:
    // The group's tasks run at the priority of the task that makes the group (urgent
    // outside the pool).
    explicit TaskGroup(RenderPool& pool);
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup();

    void run(std::function<void()> task);
    // Waits for every task, running the group's queued ones on this thread meanwhile.
    // The text of the first exception a task threw, if any.
    std::optional<std::string> wait();

  private:
    friend class RenderPool;
    void finish(std::optional<std::string> failure);
    // Runs the first queued urgent task on this thread; false when none is queued.
    bool run_urgent();

    RenderPool& pool_;
    std::shared_ptr<TaskPriority> priority_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t pending_ = 0;
    std::optional<std::string> failure_;
};

class RenderPool {
  public:
    // Starts up to `threads` workers; fewer (none at worst) when the system refuses.
    explicit RenderPool(std::size_t threads);
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;
    ~RenderPool();

    // The process's pool: one worker per core.
    static RenderPool& shared();

    std::size_t threads() const { return workers_.size(); }

    // Queues a task for a worker; false when there is no worker to run it.
    bool submit(std::function<void()> task, RenderPriority priority = RenderPriority::Background);
    // The same at a priority the caller may raise later.
    bool submit(std::function<void()> task, std::shared_ptr<TaskPriority> priority);
    // Makes the work of `priority` urgent: its queued tasks move behind the urgent ones
    // already queued, and the tasks it queues from now on are urgent too.
    void raise(TaskPriority& priority);

  private:
    friend class TaskGroup;
    struct Task {
        std::function<void()> work;
        TaskGroup* group = nullptr;
        std::shared_ptr<TaskPriority> priority;
    };

    void enqueue(Task task);
    // Runs one queued task of `group` on the calling thread; false when none is queued.
    bool run_one_of(const TaskGroup& group);
    static void execute(Task& task);
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queues_[2];  // by priority, read under the lock
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace velorinth::music
