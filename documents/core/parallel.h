// A small fork-join runner for the tool's independent pieces of work:
// decoding layers, compositing bands, filtering rows, deflating chunks.
#pragma once

#include <cstddef>
#include <functional>

#include <layerblend/documents/composite.h>

namespace layerblend::documents {

// Runs work(i) for every i in [0, count), handing out the indices in
// increasing order to up to `threads` threads, the calling thread being one
// of them; with threads <= 1 (or one item) everything runs in order on the
// calling thread. Every item runs, even after one has thrown, so that the
// failure reported does not depend on which thread finished first: when
// items throw, the exception of the lowest index is rethrown once all are
// done. Callers that want to stop early check a flag of their own.
void ParallelFor(int threads, size_t count, const std::function<void(size_t)>& work);

// The same on threads its owner lends (a task pool's, say), or in order on
// the calling thread: how a piece of work that can be split hands its
// parts out without knowing where it runs.
using ForkJoin = std::function<void(size_t count, const std::function<void(size_t)>& work)>;
// Every part in order on the calling thread.
void InOrder(size_t count, const std::function<void(size_t)>& work);

}  // namespace layerblend::documents
