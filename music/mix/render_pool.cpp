// The render pool's queue, workers and task groups.
#include "music/mix/render_pool.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "music/mix/heap.hpp"

namespace velorinth::music {

namespace {

// Renders are CPU work; more workers than cores only share the same cores.
std::size_t core_count() {
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string exception_text(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

const std::shared_ptr<TaskPriority>& outside_the_pool() {
    static const auto urgent = std::make_shared<TaskPriority>(RenderPriority::Urgent);
    return urgent;
}

// The priority of the task this thread runs; code outside the pool is urgent.
thread_local std::shared_ptr<TaskPriority> current_priority;

// How long a worker waits for work before the blocks kept for the next render are
// freed: renders that follow each other (a fight's songs, one after another) share
// them, and a quarter of a second after the last one the process is its size again.
constexpr std::chrono::milliseconds KEEP_SCRATCH_WHILE_IDLE{250};

// How often a background render waiting for its layers looks for urgent work.
constexpr std::chrono::milliseconds URGENT_LOOK{1};

std::size_t queue_of(const TaskPriority& priority) {
    return static_cast<std::size_t>(priority.get());
}

}  // namespace

TaskGroup::TaskGroup(RenderPool& pool)
    : pool_(pool), priority_(current_priority ? current_priority : outside_the_pool()) {}

TaskGroup::~TaskGroup() {
    wait();
}

void TaskGroup::run(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    try {
        pool_.enqueue({std::move(task), this, priority_});
    } catch (...) {
        finish(exception_text(std::current_exception()));
    }
}

void TaskGroup::finish(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    if (failure && !failure_) failure_ = std::move(failure);
    if (--pending_ == 0) done_.notify_all();
}

std::optional<std::string> TaskGroup::wait() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (pending_ == 0) return failure_;
        }
        // Helping rather than sleeping: with every worker itself waiting on a group,
        // the queued tasks would otherwise never run. Only our own, though: a task of
        // another group may wait in turn and pick up yet another, and thousands of
        // layers would nest that deep on this thread's stack. Ours may already be
        // running elsewhere.
        if (pool_.run_one_of(*this)) continue;
        if (priority_->get() == RenderPriority::Urgent) {
            std::unique_lock lock(mutex_);
            // Our remaining tasks are running on other threads; they notify when done.
            done_.wait(lock, [&] { return pending_ == 0; });
            continue;
        }
        // A background render waiting for its last layers on other threads takes urgent
        // work meanwhile: with every worker inside a background render, a song the
        // listener waits for would otherwise wait for one of them to finish whole. The
        // nesting stays shallow: urgent work helps only its own group.
        if (run_urgent()) continue;
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, URGENT_LOOK, [&] { return pending_ == 0; });
    }
}

bool TaskGroup::run_urgent() {
    RenderPool::Task task;
    {
        std::lock_guard lock(pool_.mutex_);
        auto& urgent = pool_.queues_[static_cast<std::size_t>(RenderPriority::Urgent)];
        if (urgent.empty()) return false;
        task = std::move(urgent.front());
        urgent.pop_front();
    }
    RenderPool::execute(task);
    return true;
}

RenderPool::RenderPool(std::size_t threads) {
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // the pool runs with what it has; waiters run the tasks themselves
        }
    }
}

RenderPool::~RenderPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

RenderPool& RenderPool::shared() {
    // Renders free buffers of many megabytes: they go straight back to the system.
    static RenderPool pool = [] {
        map_large_blocks_apart();
        return RenderPool(core_count());
    }();
    return pool;
}

bool RenderPool::submit(std::function<void()> task, RenderPriority priority) {
    return submit(std::move(task), std::make_shared<TaskPriority>(priority));
}

bool RenderPool::submit(std::function<void()> task, std::shared_ptr<TaskPriority> priority) {
    if (workers_.empty()) return false;
    enqueue({std::move(task), nullptr, std::move(priority)});
    return true;
}

void RenderPool::raise(TaskPriority& priority) {
    if (priority.get() == RenderPriority::Urgent) return;
    {
        // Under the lock, so that a task is queued either before the change (and moved
        // here) or after it (and queued urgent).
        std::lock_guard lock(mutex_);
        priority.value_.store(RenderPriority::Urgent, std::memory_order_relaxed);
        auto& background = queues_[static_cast<std::size_t>(RenderPriority::Background)];
        auto& urgent = queues_[static_cast<std::size_t>(RenderPriority::Urgent)];
        std::deque<Task> staying;
        for (Task& task : background)
            (task.priority.get() == &priority ? urgent : staying).push_back(std::move(task));
        background = std::move(staying);
    }
    wake_.notify_all();
}

void RenderPool::enqueue(Task task) {
    {
        std::lock_guard lock(mutex_);
        queues_[queue_of(*task.priority)].push_back(std::move(task));
    }
    wake_.notify_one();
}

bool RenderPool::run_one_of(const TaskGroup& group) {
    Task task;
    {
        std::lock_guard lock(mutex_);
        auto& queue = queues_[queue_of(*group.priority_)];
        const auto found =
            std::find_if(queue.begin(), queue.end(), [&](const Task& queued) { return queued.group == &group; });
        if (found == queue.end()) return false;
        task = std::move(*found);
        queue.erase(found);
    }
    execute(task);
    return true;
}

void RenderPool::execute(Task& task) {
    std::shared_ptr<TaskPriority> outer = std::move(current_priority);
    current_priority = task.priority;
    std::optional<std::string> failure;
    try {
        task.work();
    } catch (...) {
        failure = exception_text(std::current_exception());
    }
    current_priority = std::move(outer);
    // The task's captures go before its group hears of it, so nothing of the task
    // outlives the wait that returns.
    task.work = nullptr;
    if (task.group) task.group->finish(std::move(failure));
}

void RenderPool::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [&] { return stopping_ || !queues_[0].empty() || !queues_[1].empty(); };
            if (!wake_.wait_for(lock, KEEP_SCRATCH_WHILE_IDLE, ready)) {
                // The renders are over for now: what they kept for the next one goes back.
                lock.unlock();
                KeptScratch::shared().release();
                lock.lock();
                wake_.wait(lock, ready);
            }
            if (stopping_) return;
            auto& queue = queues_[0].empty() ? queues_[1] : queues_[0];
            task = std::move(queue.front());
            queue.pop_front();
        }
        execute(task);
    }
}

}  // namespace velorinth::music
