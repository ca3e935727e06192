// The host's services, resolved by name at initialisation.
#pragma once

#include <stdint.h>

namespace layerblend {

struct AtomicSafetyHandle;

using HostResolver = void* (*)(const char* name);

// One slot per service, in the order the resolver is asked for them. Null
// until an initialiser runs; written only by the initialisers.
struct HostServices {
    void (*abort)(const char* typeName, const char* message);
    void (*checkRead)(AtomicSafetyHandle* handleCopy);
    uint32_t (*isDefaultValue)(AtomicSafetyHandle* handleInView);
    void (*freeTracked)(void* block, int32_t allocator);
    void* (*mallocTracked)(int64_t size, int32_t alignment, int32_t allocator, int32_t options);
    uint32_t (*isExecutingJob)();
    void (*checkWrite)(AtomicSafetyHandle* handleCopy);
    void (*checkDeallocate)(AtomicSafetyHandle* handleCopy);
    uint32_t (*isTempMemoryHandle)(AtomicSafetyHandle* handleCopy);
    void (*getTempMemoryHandle)(AtomicSafetyHandle* zeroedOut);
    void (*release)(AtomicSafetyHandle* handleCopy);
    void (*create)(AtomicSafetyHandle* zeroedOut);
    void (*setNestedContainer)();  // resolved, never called
};

// Hidden: the library reaches it directly, never through a dynamic relocation.
extern HostServices gHostServices __attribute__((visibility("hidden")));

// Asks the resolver for all thirteen services in slot order and stores each
// answer as it comes, null included.
void ResolveHostServices(HostResolver resolver);

// The slot's address, or a trap when the host never supplied it: a clean,
// immediate stop at the faulting call instead of a jump to address 0.
template <class Fn>
inline Fn Service(Fn slot) {
    if (slot == nullptr) __builtin_trap();
    return slot;
}

// Raises a failure in the host. The abort service does not return; should a
// host's abort come back anyway, the trap keeps the library from carrying on.
[[noreturn]] void RaiseFailure(const char* typeName, const char* message);

}  // namespace layerblend
