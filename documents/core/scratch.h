// Work areas of the calling thread, kept from one call to the next: the
// buffers a decoder needs for a run of rows would otherwise be allocated,
// and their pages faulted in by the kernel, for every run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace layerblend::documents {

// The slots keep apart the buffers of callers that nest (a picture's
// planes, and inside them one plane's packed rows).
enum class ScratchSlot { Rows, Planes, Packed, Samples, Count };

// At least `bytes` bytes of this thread's buffer for `slot`, valid until
// the next call for the same slot on this thread.
uint8_t* ThreadScratch(ScratchSlot slot, size_t bytes);
// Gives this thread's buffers back (after a flatten, on a thread that lives on).
void ReleaseThreadScratch();

}  // namespace layerblend::documents
