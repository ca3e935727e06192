#include "core/scratch.h"

#include <vector>

namespace layerblend::documents {
namespace {
thread_local std::vector<uint8_t> tScratch[size_t(ScratchSlot::Count)];
}  // namespace

uint8_t* ThreadScratch(ScratchSlot slot, size_t bytes) {
    std::vector<uint8_t>& buffer = tScratch[size_t(slot)];
    if (buffer.size() < bytes) {
        // Grown with room, so that slightly larger runs do not allocate again.
        buffer.clear();
        buffer.shrink_to_fit();
        buffer.resize(bytes + bytes / 4);
    }
    return buffer.data();
}

void ReleaseThreadScratch() {
    for (std::vector<uint8_t>& buffer : tScratch) std::vector<uint8_t>().swap(buffer);
}

}  // namespace layerblend::documents
