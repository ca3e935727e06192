#include "core/task_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>

namespace layerblend::documents {
namespace {

// The parts of one ForkJoin, shared by the threads that take them.
struct Parts {
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::function<void(size_t)> work;
    std::vector<std::exception_ptr> failures;
    std::mutex lock;
    std::condition_variable finished;
    size_t done = 0;

    // Takes parts until none is left.
    void Drain() {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
            const std::lock_guard<std::mutex> hold(lock);
            if (++done == count) finished.notify_all();
        }
    }
};

constexpr int64_t kForkRank = std::numeric_limits<int64_t>::min();

}  // namespace

TaskPool::TaskPool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

TaskPool::~TaskPool() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        work_.notify_all();
    }
    for (std::thread& t : workers_) t.join();
}

void TaskPool::Submit(int64_t rank, std::function<void()> task) {
    const std::lock_guard<std::mutex> hold(lock_);
    queue_.push({rank, submitted_++, std::move(task)});
    work_.notify_one();
    changed_.notify_all();
}

void TaskPool::Wake() {
    const std::lock_guard<std::mutex> hold(lock_);
    changed_.notify_all();
}

void TaskPool::RunNext(std::unique_lock<std::mutex>& hold) {
    std::function<void()> run = std::move(const_cast<Task&>(queue_.top()).run);
    queue_.pop();
    hold.unlock();
    run();
    run = nullptr;  // what the task holds goes before the lock is taken again
    hold.lock();
}

void TaskPool::WorkerLoop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        work_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        RunNext(hold);
        changed_.notify_all();
    }
}

void TaskPool::RunUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(lock_);
    while (!done()) {
        if (queue_.empty())
            changed_.wait(hold);
        else
            RunNext(hold);
    }
}

void TaskPool::ForkJoin(size_t count, const std::function<void(size_t)>& work) {
    if (count == 0) return;
    if (count == 1 || workers_.empty()) {
        ParallelFor(1, count, work);
        return;
    }
    auto parts = std::make_shared<Parts>();
    parts->count = count;
    parts->work = work;
    parts->failures.resize(count);
    const size_t helpers = std::min(count - 1, workers_.size());
    for (size_t i = 0; i < helpers; ++i) Submit(kForkRank, [parts] { parts->Drain(); });
    parts->Drain();
    {
        std::unique_lock<std::mutex> hold(parts->lock);
        parts->finished.wait(hold, [&] { return parts->done == count; });
    }
    // A helper that starts late finds nothing to take; it may still hold
    // `parts`, but not the caller's `work`, which it only reads while
    // taking a part.
    for (const std::exception_ptr& e : parts->failures)
        if (e) std::rethrow_exception(e);
}

}  // namespace layerblend::documents
