// Worker threads that run queued tasks, the most urgent first: what a
// streaming flatten runs its decoding, compositing and deflating on, so
// that every thread works on whichever part of the picture is furthest
// along. The calling thread takes part too while it waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "core/parallel.h"

namespace layerblend::documents {

class TaskPool {
public:
    // `threads` threads in all: threads - 1 workers and the caller's.
    explicit TaskPool(int threads);
    // Waits for the tasks that are running; queued ones are dropped.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    int threads() const { return int(workers_.size()) + 1; }

    // Queues a task; lower ranks run first, and equal ranks in the order
    // queued. A task must not throw: it keeps its failure itself.
    void Submit(int64_t rank, std::function<void()> task);
    // Runs queued tasks on the calling thread, and otherwise waits, until
    // `done` returns true. `done` is asked under the pool's lock, whenever
    // a task the caller ran ends and whenever Wake is called.
    void RunUntil(const std::function<bool()>& done);
    // Makes RunUntil ask its condition again (after a task changed it).
    void Wake();

    // ForkJoin on the pool: work(i) for every i, the calling thread taking
    // parts itself and idle threads the others, ahead of every queued
    // task; returns once all are done, rethrowing the failure of the
    // lowest i. While it waits the caller runs nothing else, so a part may
    // use the caller's scratch buffers.
    void ForkJoin(size_t count, const std::function<void(size_t)>& work);
    // The same as a function to hand to code that splits its work.
    documents::ForkJoin Fork() {
        return [this](size_t count, const std::function<void(size_t)>& work) { ForkJoin(count, work); };
    }

private:
    struct Task {
        int64_t rank;
        uint64_t order;
        std::function<void()> run;
        bool operator<(const Task& o) const { return rank != o.rank ? rank > o.rank : order > o.order; }
    };
    void WorkerLoop();
    // The most urgent queued task, run with the lock let go.
    void RunNext(std::unique_lock<std::mutex>& hold);

    std::mutex lock_;
    std::condition_variable work_, changed_;
    std::priority_queue<Task> queue_;
    uint64_t submitted_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace layerblend::documents
