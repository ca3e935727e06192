/*
 * Shares one atomic counter among the caller and its helper threads, each taking the next index
 * until none is left.
 */
#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace layerblend::documents {

int DefaultThreadCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

void ParallelFor(int threads, size_t count, const std::function<void(size_t)>& work) {
    // One slot per item, written just by the thread that took it, so no lock is needed; the joins
    // come before the reads.
    std::vector<std::exception_ptr> failures(count);
    std::atomic<size_t> next{0};
    auto drain = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    // The caller is one of the threads: 8 threads with 3 items start 2 helpers.
    const size_t helpers = threads <= 1 ? 0 : std::min(size_t(threads), count) - (count > 0 ? 1 : 0);
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t) pool.emplace_back(drain);
    drain();
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& e : failures)
        if (e) std::rethrow_exception(e);
}

void InOrder(size_t count, const std::function<void(size_t)>& work) { ParallelFor(1, count, work); }

}  // namespace layerblend::documents
