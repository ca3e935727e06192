/*
 * Fills the one global table of host function pointers and raises failures through it. An
 * initialiser hands in the host's resolver, each name is looked up, and the address lands in a
 * typed slot; other code later fetches the slot through Service. Resolution therefore has to come
 * before the first call that needs a service. Running it again just overwrites the slots.
 */
#include "host/host_services.h"

namespace layerblend {

// Constant-initialised: the DLL has no entry point to run initialisers.
HostServices gHostServices = {};

namespace {

// In slot order. The names are the host's and must match to the byte.
constexpr const char* kServiceNames[13] = {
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

// Fn is deduced from the slot, so the untyped address takes on the signature declared in
// HostServices; that declaration is the only statement of how the host's function is called.
template <class Fn>
void Store(Fn& slot, void* address) {
    slot = reinterpret_cast<Fn>(address);
}

}  // namespace

// Names and slots are paired only by the index written on each line: entry 3 must stay the
// FreeTracked name because its address goes into freeTracked. Reordering the names alone would
// call one service through another's signature.
void ResolveHostServices(HostResolver resolver) {
    HostServices& s = gHostServices;
    Store(s.abort, resolver(kServiceNames[0]));
    Store(s.checkRead, resolver(kServiceNames[1]));
    Store(s.isDefaultValue, resolver(kServiceNames[2]));
    Store(s.freeTracked, resolver(kServiceNames[3]));
    Store(s.mallocTracked, resolver(kServiceNames[4]));
    Store(s.isExecutingJob, resolver(kServiceNames[5]));
    Store(s.checkWrite, resolver(kServiceNames[6]));
    Store(s.checkDeallocate, resolver(kServiceNames[7]));
    Store(s.isTempMemoryHandle, resolver(kServiceNames[8]));
    Store(s.getTempMemoryHandle, resolver(kServiceNames[9]));
    Store(s.release, resolver(kServiceNames[10]));
    Store(s.create, resolver(kServiceNames[11]));
    Store(s.setNestedContainer, resolver(kServiceNames[12]));
}

// The message may sit in the caller's stack frame, as RaiseIndexError's does; that frame is still
// live during the abort call.
void RaiseFailure(const char* typeName, const char* message) {
    Service(gHostServices.abort)(typeName, message);
    __builtin_trap();
}

}  // namespace layerblend
