/* A host of the library in a few lines of C, for the programs that drive it
 * without the C# host: the call frame's test host and the benchmark's C++
 * peer. Blocks come from malloc; every handle is one version word that
 * passes the fast tests, so the library asks no check service; no thread
 * runs a job. Compiles as C and as C++.
 */
#ifndef LAYERBLEND_STUB_HOST_H
#define LAYERBLEND_STUB_HOST_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <layerblend/layerblend.h>

static uint32_t stubVersion = 8;

static inline void StubAllow(void* handle) { (void)handle; }
static inline uint32_t StubNo(void* handle) {
    (void)handle;
    return 0;
}
static inline void StubFree(void* block, int32_t allocator) {
    (void)allocator;
    free(block);
}
static inline void* StubMalloc(int64_t size, int32_t alignment, int32_t allocator, int32_t options) {
    (void)alignment, (void)allocator, (void)options;
    return malloc(size > 0 ? (size_t)size : 1);
}
static inline uint32_t StubNotInJob(void) { return 0; }
static inline void StubCreate(void* handle) {
    AtomicSafetyHandle* h = (AtomicSafetyHandle*)handle;
    h->versionCell = &stubVersion;
    h->version = 8;
    h->hostData = 1;
}
static inline void StubNothing(void) {}

/* The services in the library's order, slot 0 (the abort) and slot 1 (the
 * read check) left to the program. */
static inline void StubServices(void* services[13]) {
    void* const stub[13] = {
        NULL, NULL, (void*)StubNo, (void*)StubFree, (void*)StubMalloc, (void*)StubNotInJob, (void*)StubAllow,
        (void*)StubAllow, (void*)StubNo, (void*)StubAllow, (void*)StubAllow, (void*)StubCreate, (void*)StubNothing,
    };
    for (int i = 2; i < 13; ++i) services[i] = stub[i];
}

/* The slot of a service by the name the library asks for, or -1. */
static inline int StubServiceIndex(const char* name) {
    static const char* const names[13] = {
        "burst_abort",
        "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected",
        "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsDefaultValue",
        "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::FreeTracked",
        "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked",
        "Unity.Jobs.LowLevel.Unsafe.JobsUtility::get_IsExecutingJob",
        "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected",
        "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckDeallocateAndThrow_Injected",
        "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsTempMemoryHandle_Injected",
        "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::GetTempMemoryHandle_Injected",
        "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Release_Injected",
        "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Create_Injected",
        "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::SetNestedContainer_Injected",
    };
    for (int i = 0; i < 13; ++i)
        if (strcmp(name, names[i]) == 0) return i;
    return -1;
}

/* A whole view of length elements whose handle passes the fast tests. */
static inline NativeArray StubView(void* buffer, int32_t length) {
    NativeArray v;
    memset(&v, 0, sizeof v);
    v.buffer = buffer;
    v.length = length;
    v.maxIndex = length - 1;
    v.safety.versionCell = &stubVersion;
    v.safety.version = 8;
    v.allocator = 1;
    return v;
}

#endif
