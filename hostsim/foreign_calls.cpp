/*
 * Keeps a thread's innermost call frame, null until Enter sets it, and aborts when Serve finds
 * none.
 */
#include "foreign_calls.h"

#include <cstdio>
#include <cstdlib>

namespace hostsim::ForeignCalls {

Frame*& Innermost() {
    thread_local Frame* innermost = nullptr;
    return innermost;
}

void NoFrame() {
    std::fprintf(stderr, "layerblend: a host service was called outside every call into the library\n");
    std::abort();
}

}  // namespace hostsim::ForeignCalls
