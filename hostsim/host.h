// A stand-in for the engine runtime that hosts layerblend: the thirteen
// services the library resolves by name, with the bookkeeping that tests,
// tools and benchmarks need (an ordered call log, tracked allocation with
// injectable failure, safety handles whose version words a test can flip,
// and a per-thread "executing a job" flag).
//
// Failures that the library raises through burst_abort arrive as a thrown
// hostsim::HostError, which unwinds back through the library's frames to the
// caller of the entry point.
#pragma once

#include <layerblend/layerblend.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim {

enum class Service : int {
    Abort,
    CheckRead,
    IsDefaultValue,
    FreeTracked,
    MallocTracked,
    IsExecutingJob,
    CheckWrite,
    CheckDeallocate,
    IsTempMemoryHandle,
    GetTempMemoryHandle,
    Release,
    Create,
    SetNestedContainer,
};
constexpr int kServiceCount = 13;

// The exact name under which the library asks for a service.
const char* ServiceName(Service s);
// The short name used in logs and test messages ("MallocTracked").
const char* ShortName(Service s);

// An exception raised in the host: by the library through burst_abort, or by
// one of the host's own checks.
struct HostError : std::runtime_error {
    HostError(std::string type, std::string message);
    std::string type;
    std::string message;
};

// One service call as the host saw it.
struct Call {
    Service service;
    const void* pointer = nullptr;  // block or versionCell
    int64_t size = 0;               // MallocTracked size
    int32_t allocator = 0;          // MallocTracked / FreeTracked code
    int32_t alignment = 0;          // MallocTracked alignment
};

// The resolver handed to burst.initialize.
void* Resolve(const char* name);

// Forgets everything: log, resolver record and overrides, blocks, handles,
// injected failures. Blocks still live are freed.
void Reset();

// The resolver's answers can be replaced, for example by null, per name.
void OverrideService(const char* name, void* answer);
// Every name the resolver was asked for, in order.
std::vector<std::string> ResolverCalls();

// The ordered log of service calls (resolver calls are not service calls).
std::vector<Call> Calls();
std::vector<Service> CallServices();
void ClearCalls();
// Logging costs a lock per call; concurrency tests may turn it off.
void SetLogging(bool on);

// Runs action once, at the start of the next call of service s and before
// the host serves it, with that call as the log will record it. The action
// may use this interface (to flip a version word in the middle of an entry
// point, say) and may throw a HostError in place of the service.
void BeforeNextCall(Service s, std::function<void(const Call&)> action);

// Tracked allocation.
void FailNextAllocation();
// Answers null for any request above this many bytes (default 1 GiB), as a
// host that refuses an absurd request would.
void SetAllocationLimit(int64_t bytes);
int64_t LiveBlocks();
int64_t LiveBytes();

// Safety handles. A new handle's version word equals its version: every
// fast test passes. Bit 0 of the word set makes the fast read test fail,
// bit 1 the write test; the host's own check then decides.
AtomicSafetyHandle NewHandle();
// The version word behind a handle, for tests that set it directly. The
// library reads it atomically and may do so from other threads: change it
// through std::atomic_ref while any other thread may be using the view.
uint32_t* VersionWord(const AtomicSafetyHandle& h);
// Makes the fast test fail and the host's check refuse.
void ForbidRead(const AtomicSafetyHandle& h);
void ForbidWrite(const AtomicSafetyHandle& h);
// Makes the fast test fail while the host's check still allows the access.
void PassReadThroughHost(const AtomicSafetyHandle& h);
void PassWriteThroughHost(const AtomicSafetyHandle& h);
// Retires a handle as a disposed container's: every test fails after it.
void MarkDisposed(const AtomicSafetyHandle& h);
// Handles made by Create_Injected and not yet released.
int64_t LiveHandles();
// The handle that Create_Injected made most recently (all zero if none):
// lets a test reach the handle of an array the library is still building.
AtomicSafetyHandle LastCreatedHandle();

// Views over host memory with a fresh handle, as the engine would pass them.
NativeArray MakeView(void* buffer, int32_t length);
NativeArray MakeView(void* buffer, int32_t length, int32_t minIndex, int32_t maxIndex);
// Retires the handle of a view from MakeView once no call uses the view any
// more: later tests on it fail, and its record serves a later handle, so
// that a host making views for every call, for as long as it runs, keeps
// no record of each.
void ReleaseView(NativeArray& view);
// A view from MakeView for the calls of one scope, released at its end.
class ScopedView {
public:
    ScopedView(void* buffer, int32_t length) : view_(MakeView(buffer, length)) {}
    ~ScopedView() { ReleaseView(view_); }
    ScopedView(const ScopedView&) = delete;
    ScopedView& operator=(const ScopedView&) = delete;
    const NativeArray* get() const { return &view_; }

private:
    NativeArray view_;
};

// Releases a canvas that CompositeLayers handed back, as the engine's owner
// of the container would: retires its handle (whose record then serves a
// later handle) and frees its block.
void ReleaseOwned(NativeArray& array);

// Keeps account of what the library creates on the calling thread while in
// scope: tracked blocks and safety handles. A failure never hands what the
// call made so far to anyone (a canvas allocated before a refused read, a
// handle made for a block that came back null), so when the scope ends by
// an exception, whatever the call created and has not given back is
// released; when it ends normally, all of it belongs to the caller.
class CallScope {
public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // For the host's services.
    std::vector<void*> blocks;
    std::vector<const uint32_t*> cells;

private:
    CallScope* outer_;
    int exceptions_;
};

// Marks the calling thread as executing a host job while in scope.
class JobScope {
public:
    JobScope();
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

private:
    bool previous_;
};

}  // namespace hostsim
