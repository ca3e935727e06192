/*
 * Plays the engine's side for the library: Resolve turns a service name into one of the Svc
 * functions, which work on a single process-wide State behind one mutex. A service first runs a
 * test's queued action without the lock, then locks, logs the call and does its work, throwing
 * HostError to refuse. A handle points at a version word, and a copy stays valid while its version
 * matches that word, flag bits aside. The thread's CallScope notes what a library call takes and
 * gives it back if an exception ends the call.
 */
#include "host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace hostsim {
namespace {

// Versions advance in steps of 8, which leaves the flags alone: a word of 8 with both flags set
// reads 11 and still means version 8, and the next version turns it into 19.
constexpr uint32_t kVersion = 8;  // low three bits stay free for the flag bits
constexpr uint32_t kReadBit = 1u;   // the fast read test looks at bit 0
constexpr uint32_t kWriteBit = 2u;  // the fast write test looks at bit 1

// The address of cell is the handle's identity, so a record must stay where it is while handles
// point at it. The refuse fields are separate from the flag bits because the host's checks throw
// on the fields and ignore the bits.
struct HandleState {
    uint32_t cell = kVersion;
    bool refuseRead = false;
    bool refuseWrite = false;
    bool released = false;
    bool fromCreate = false;  // made through Create_Injected
    int32_t id = 0;
};

struct State {
    std::mutex lock;
    bool logging = true;
    std::vector<Call> calls;
    std::vector<std::string> resolverCalls;
    std::map<std::string, void*> overrides;
    std::unordered_map<void*, int64_t> blocks;
    int64_t liveBytes = 0;
    bool failNext = false;
    int64_t limit = int64_t(1) << 30;
    std::unordered_map<const uint32_t*, std::unique_ptr<HandleState>> handles;
    std::vector<HandleState*> retired;  // records of handles the host let go of, for reuse
    int64_t liveHandles = 0;
    int32_t nextId = 1;
    HandleState temp;  // the engine's temporary-memory handle
    AtomicSafetyHandle lastCreated{};
    std::map<Service, std::function<void(const Call&)>> beforeNext;

    // At shutdown the host reclaims whatever is still live, as an engine
    // does; tests that leave a block on purpose leak nothing.
    ~State() {
        for (auto& b : blocks) std::free(b.first);
    }
};

// The library loads version words atomically and without the host's lock,
// while the host (or a test acting as the host) may change them from another
// thread: every host access to a word is atomic as well.
uint32_t LoadCell(const uint32_t& cell) { return __atomic_load_n(&cell, __ATOMIC_RELAXED); }
void OrCell(uint32_t& cell, uint32_t bits) { __atomic_fetch_or(&cell, bits, __ATOMIC_RELAXED); }
void NextVersion(uint32_t& cell) { __atomic_fetch_add(&cell, 8u, __ATOMIC_RELAXED); }

State& S() {
    static State s;
    return s;
}

thread_local bool tExecutingJob = false;
thread_local CallScope* tScope = nullptr;

template <class T>
void Forget(std::vector<T>& list, T item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

// The caller holds the lock. std::mutex is not recursive, so this can't take it itself.
void Log(const Call& c) {
    State& s = S();
    if (s.logging) s.calls.push_back(c);
}

// Runs a test's action queued for this service, outside the lock so that
// the action can use the host's interface.
void Enter(const Call& c) {
    std::function<void(const Call&)> action;
    {
        State& s = S();
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.beforeNext.find(c.service);
        if (it == s.beforeNext.end()) return;
        // Taken out of the map before it runs, so it fires once and may queue a new action for the
        // same service. If it throws, the service does nothing more and the call isn't logged.
        action = std::move(it->second);
        s.beforeNext.erase(it);
    }
    action(c);
}

// Goes by the cell address and ignores the version, so a stale copy still finds its record and
// Disposed has to judge it. The temporary-memory handle lives outside the map and is tested first;
// a null cell finds nothing.
HandleState* Find(State& s, const AtomicSafetyHandle* h) {
    if (h->versionCell == &s.temp.cell) return &s.temp;
    auto it = s.handles.find(h->versionCell);
    return it == s.handles.end() ? nullptr : it->second.get();
}

HandleState& Known(State& s, const AtomicSafetyHandle* h) {
    HandleState* state = Find(s, h);
    if (!state) throw HostError("System.InvalidOperationException", "unknown AtomicSafetyHandle");
    return *state;
}

// Masking drops the flags: word 9 against version 8 compares as 8 and 8. After a retirement the
// word is 17, compares as 16, and the old copy counts as disposed.
bool Disposed(const HandleState& st, const AtomicSafetyHandle* h) {
    return st.released || (LoadCell(st.cell) & ~7u) != (uint32_t(h->version) & ~7u);
}

// Needs the lock held. Only handles made through Create add to liveHandles, which Retire and
// SvcRelease bring down again by the same fromCreate test.
AtomicSafetyHandle Register(State& s, bool fromCreate) {
    if (fromCreate) ++s.liveHandles;
    // A retired record serves again, as the engine reuses its handles: its
    // version word has moved on, so copies of the old handle still fail
    // every test.
    if (!s.retired.empty()) {
        HandleState& st = *s.retired.back();
        s.retired.pop_back();
        const uint32_t version = LoadCell(st.cell) & ~7u;  // flag bits a test set on the old handle go
        __atomic_store_n(&st.cell, version, __ATOMIC_RELAXED);
        st.refuseRead = st.refuseWrite = st.released = false;
        st.fromCreate = fromCreate;
        st.id = s.nextId++;
        return AtomicSafetyHandle{&st.cell, int32_t(version), st.id};
    }
    auto state = std::make_unique<HandleState>();
    state->fromCreate = fromCreate;
    state->id = s.nextId++;
    AtomicSafetyHandle h{&state->cell, int32_t(kVersion), state->id};
    s.handles.emplace(&state->cell, std::move(state));
    return h;
}

// Retires the handle of a container the host has let go of: every later
// test on a copy of it fails, and its record waits to serve a new handle.
void Retire(State& s, HandleState& st) {
    // Without this, a second retirement would queue the record twice and later give two live
    // handles the same cell.
    if (st.released || &st == &s.temp) return;
    st.released = true;
    NextVersion(st.cell);
    if (st.fromCreate) --s.liveHandles;
    s.retired.push_back(&st);
}

// The services, as plain functions the library calls through its table.

void SvcAbort(const char* type, const char* message) {
    Enter({Service::Abort});
    {
        std::lock_guard<std::mutex> g(S().lock);
        Log({Service::Abort});
    }
    throw HostError(type ? type : "", message ? message : "");
}

void SvcCheckRead(AtomicSafetyHandle* h) {
    Enter({Service::CheckRead, h->versionCell});
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Log({Service::CheckRead, h->versionCell});
    HandleState& st = Known(s, h);
    // Disposal is tested before refusal, so a disposed handle reports that even when reads are
    // refused as well.
    if (Disposed(st, h))
        throw HostError("System.ObjectDisposedException", "The container has been deallocated, it is not allowed to access it");
    if (st.refuseRead)
        throw HostError("System.InvalidOperationException", "The container has been declared as [WriteOnly], but you are reading from it.");
}

void SvcCheckWrite(AtomicSafetyHandle* h) {
    Enter({Service::CheckWrite, h->versionCell});
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Log({Service::CheckWrite, h->versionCell});
    HandleState& st = Known(s, h);
    if (Disposed(st, h))
        throw HostError("System.ObjectDisposedException", "The container has been deallocated, it is not allowed to access it");
    if (st.refuseWrite)
        throw HostError("System.InvalidOperationException", "The container has been declared as [ReadOnly], but you are writing to it.");
}

uint32_t SvcIsDefaultValue(AtomicSafetyHandle* h) {
    Enter({Service::IsDefaultValue, h->versionCell});
    std::lock_guard<std::mutex> g(S().lock);
    Log({Service::IsDefaultValue, h->versionCell});
    return h->versionCell == nullptr && h->version == 0 && h->hostData == 0 ? 1u : 0u;
}

void SvcFreeTracked(void* block, int32_t allocator) {
    Enter({Service::FreeTracked, block, 0, allocator});
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Log({Service::FreeTracked, block, 0, allocator});
    auto it = s.blocks.find(block);
    // A null, foreign or already freed pointer is refused here and never reaches std::free. The
    // allocator is logged but not compared with the one the block was taken with.
    if (it == s.blocks.end()) throw HostError("System.InvalidOperationException", "FreeTracked of a block the host did not allocate");
    s.liveBytes -= it->second;
    s.blocks.erase(it);
    std::free(block);
    // The address may be handed out again, even to another thread; were it still noted, a failing
    // scope would free that later block.
    if (tScope) Forget(tScope->blocks, block);
}

void* SvcMallocTracked(int64_t size, int32_t alignment, int32_t allocator, int32_t options) {
    Enter({Service::MallocTracked, nullptr, size, allocator, alignment});
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Log({Service::MallocTracked, nullptr, size, allocator, alignment});
    (void)options;
    // Refusal is a null answer, not an exception. A size equal to the limit is still granted. A
    // queued failure is used up by the next request that gets here, even one whose size would have
    // been refused anyway.
    if (s.failNext || size < 0 || size > s.limit) {
        s.failNext = false;
        return nullptr;
    }
    // malloc(0) may return null, which would look like a refusal, so an empty request gets one
    // byte. It still counts as 0 in liveBytes.
    void* block = std::malloc(size_t(size > 0 ? size : 1));
    if (!block) return nullptr;
    s.blocks.emplace(block, size);
    s.liveBytes += size;
    if (tScope) tScope->blocks.push_back(block);
    return block;
}

uint32_t SvcIsExecutingJob() {
    Enter({Service::IsExecutingJob});
    std::lock_guard<std::mutex> g(S().lock);
    Log({Service::IsExecutingJob});
    return tExecutingJob ? 1u : 0u;
}

void SvcCheckDeallocate(AtomicSafetyHandle* h) {
    Enter({Service::CheckDeallocate, h->versionCell});
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Log({Service::CheckDeallocate, h->versionCell});
    // Refusals play no part: a handle that forbids reads or writes can still pass this check.
    if (Disposed(Known(s, h), h))
        throw HostError("System.ObjectDisposedException", "The container has already been deallocated");
}

uint32_t SvcIsTempMemoryHandle(AtomicSafetyHandle* h) {
    Enter({Service::IsTempMemoryHandle, h->versionCell});
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Log({Service::IsTempMemoryHandle, h->versionCell});
    return h->versionCell == &s.temp.cell ? 1u : 0u;
}

void SvcGetTempMemoryHandle(AtomicSafetyHandle* out) {
    Enter({Service::GetTempMemoryHandle});
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Log({Service::GetTempMemoryHandle});
    out->versionCell = &s.temp.cell;
    out->version = int32_t(LoadCell(s.temp.cell));
}

void SvcRelease(AtomicSafetyHandle* h) {
    Enter({Service::Release, h->versionCell});
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Log({Service::Release, h->versionCell});
    HandleState& st = Known(s, h);
    if (&st == &s.temp) return;  // the temporary-memory handle outlives its users
    if (st.released) throw HostError("System.InvalidOperationException", "AtomicSafetyHandle released twice");
    // Unlike Retire, this doesn't queue the record for reuse. It stays marked released, so a
    // second Release of the same handle is caught above instead of ending some newer handle.
    st.released = true;
    NextVersion(st.cell);  // every later fast test fails
    if (st.fromCreate) --s.liveHandles;
    if (tScope) Forget(tScope->cells, static_cast<const uint32_t*>(&st.cell));
}

void SvcCreate(AtomicSafetyHandle* out) {
    Enter({Service::Create});
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Log({Service::Create});
    *out = Register(s, true);
    s.lastCreated = *out;
    if (tScope) tScope->cells.push_back(out->versionCell);
}

void SvcSetNestedContainer() {
    Enter({Service::SetNestedContainer});
    std::lock_guard<std::mutex> g(S().lock);
    Log({Service::SetNestedContainer});
}

struct Entry {
    const char* name;
    const char* shortName;
    void* address;
};

// Rows must follow the order of Service, because ServiceName and ShortName index by its number;
// Resolve searches by name and doesn't depend on the order.
const Entry kServices[kServiceCount] = {
    {"burst_abort", "Abort", reinterpret_cast<void*>(&SvcAbort)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected", "CheckRead",
     reinterpret_cast<void*>(&SvcCheckRead)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsDefaultValue", "IsDefaultValue",
     reinterpret_cast<void*>(&SvcIsDefaultValue)},
    {"Unity.Collections.LowLevel.Unsafe.UnsafeUtility::FreeTracked", "FreeTracked",
     reinterpret_cast<void*>(&SvcFreeTracked)},
    {"Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked", "MallocTracked",
     reinterpret_cast<void*>(&SvcMallocTracked)},
    {"Unity.Jobs.LowLevel.Unsafe.JobsUtility::get_IsExecutingJob", "IsExecutingJob",
     reinterpret_cast<void*>(&SvcIsExecutingJob)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected", "CheckWrite",
     reinterpret_cast<void*>(&SvcCheckWrite)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckDeallocateAndThrow_Injected", "CheckDeallocate",
     reinterpret_cast<void*>(&SvcCheckDeallocate)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsTempMemoryHandle_Injected", "IsTempMemoryHandle",
     reinterpret_cast<void*>(&SvcIsTempMemoryHandle)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::GetTempMemoryHandle_Injected", "GetTempMemoryHandle",
     reinterpret_cast<void*>(&SvcGetTempMemoryHandle)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Release_Injected", "Release",
     reinterpret_cast<void*>(&SvcRelease)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Create_Injected", "Create",
     reinterpret_cast<void*>(&SvcCreate)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::SetNestedContainer_Injected", "SetNestedContainer",
     reinterpret_cast<void*>(&SvcSetNestedContainer)},
};

}  // namespace

HostError::HostError(std::string t, std::string m)
    : std::runtime_error(t + ": " + m), type(std::move(t)), message(std::move(m)) {}

const char* ServiceName(Service s) { return kServices[int(s)].name; }
const char* ShortName(Service s) { return kServices[int(s)].shortName; }

void* Resolve(const char* name) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.resolverCalls.emplace_back(name ? name : "");
    if (!name) return nullptr;
    auto o = s.overrides.find(name);
    // A null override counts: the name then resolves to null, which lets a test take a service
    // away.
    if (o != s.overrides.end()) return o->second;
    for (const Entry& e : kServices)
        if (std::strcmp(e.name, name) == 0) return e.address;
    return nullptr;
}

// Destroys the handle records, so a handle or VersionWord pointer taken from them earlier must not
// be used afterwards. nextId runs on, which keeps new ids distinct from those given before the
// reset.
void Reset() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.calls.clear();
    s.resolverCalls.clear();
    s.overrides.clear();
    for (auto& b : s.blocks) std::free(b.first);
    s.blocks.clear();
    s.liveBytes = 0;
    s.failNext = false;
    s.limit = int64_t(1) << 30;
    s.handles.clear();
    s.retired.clear();
    s.liveHandles = 0;
    s.logging = true;
    s.temp = HandleState{};
    s.beforeNext.clear();
    s.lastCreated = AtomicSafetyHandle{};
}

void OverrideService(const char* name, void* answer) {
    std::lock_guard<std::mutex> g(S().lock);
    S().overrides[name] = answer;
}

std::vector<std::string> ResolverCalls() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().resolverCalls;
}

std::vector<Call> Calls() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().calls;
}

std::vector<Service> CallServices() {
    std::vector<Service> out;
    for (const Call& c : Calls()) out.push_back(c.service);
    return out;
}

void ClearCalls() {
    std::lock_guard<std::mutex> g(S().lock);
    S().calls.clear();
}

void SetLogging(bool on) {
    std::lock_guard<std::mutex> g(S().lock);
    S().logging = on;
}

void BeforeNextCall(Service service, std::function<void(const Call&)> action) {
    std::lock_guard<std::mutex> g(S().lock);
    // A second action for the same service replaces the first if that hasn't run yet.
    S().beforeNext[service] = std::move(action);
}

void FailNextAllocation() {
    std::lock_guard<std::mutex> g(S().lock);
    S().failNext = true;
}

void SetAllocationLimit(int64_t bytes) {
    std::lock_guard<std::mutex> g(S().lock);
    S().limit = bytes;
}

int64_t LiveBlocks() {
    std::lock_guard<std::mutex> g(S().lock);
    return int64_t(S().blocks.size());
}

int64_t LiveBytes() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().liveBytes;
}

AtomicSafetyHandle NewHandle() {
    std::lock_guard<std::mutex> g(S().lock);
    return Register(S(), false);
}

// The word is used after the lock is gone, so callers should access it atomically, as the host
// does. An unknown handle throws.
uint32_t* VersionWord(const AtomicSafetyHandle& h) {
    std::lock_guard<std::mutex> g(S().lock);
    return &Known(S(), &h).cell;
}

namespace {
// f runs with the lock held, so it must not call host functions that take the lock too.
template <class F>
void Edit(const AtomicSafetyHandle& h, F f) {
    std::lock_guard<std::mutex> g(S().lock);
    f(Known(S(), &h));
}
}  // namespace

// The bit and the refusal go together: word 8 becomes 9, and SvcCheckRead throws because of
// refuseRead. PassReadThroughHost sets only the bit, so the same check succeeds.
void ForbidRead(const AtomicSafetyHandle& h) {
    Edit(h, [](HandleState& st) { OrCell(st.cell, kReadBit); st.refuseRead = true; });
}
void ForbidWrite(const AtomicSafetyHandle& h) {
    Edit(h, [](HandleState& st) { OrCell(st.cell, kWriteBit); st.refuseWrite = true; });
}
void PassReadThroughHost(const AtomicSafetyHandle& h) {
    Edit(h, [](HandleState& st) { OrCell(st.cell, kReadBit); });
}
void PassWriteThroughHost(const AtomicSafetyHandle& h) {
    Edit(h, [](HandleState& st) { OrCell(st.cell, kWriteBit); });
}
// Moves the version but leaves released unset, so checks on existing copies fail while liveHandles
// stays as it was and SvcRelease still accepts the handle.
void MarkDisposed(const AtomicSafetyHandle& h) {
    Edit(h, [](HandleState& st) { NextVersion(st.cell); });
}

int64_t LiveHandles() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().liveHandles;
}

AtomicSafetyHandle LastCreatedHandle() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().lastCreated;
}

NativeArray MakeView(void* buffer, int32_t length) { return MakeView(buffer, length, 0, length - 1); }

NativeArray MakeView(void* buffer, int32_t length, int32_t minIndex, int32_t maxIndex) {
    NativeArray a{};
    a.buffer = buffer;
    a.length = length;
    a.minIndex = minIndex;
    a.maxIndex = maxIndex;
    a.safety = NewHandle();
    a.allocator = 2;  // a host allocator; the library never frees host views
    return a;
}

void ReleaseView(NativeArray& view) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // Meant for one call per view: Find ignores the version, so once the record serves a new
    // handle, releasing the old view again would retire that one.
    if (HandleState* st = Find(s, &view.safety)) Retire(s, *st);
}

void ReleaseOwned(NativeArray& array) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    if (HandleState* st = Find(s, &array.safety)) Retire(s, *st);
    // Only blocks the host handed out are freed; for another buffer, or null from an earlier call,
    // just the fields are cleared. liveBytes drops by the size recorded at allocation.
    auto it = s.blocks.find(array.buffer);
    if (it != s.blocks.end()) {
        s.liveBytes -= it->second;
        s.blocks.erase(it);
        std::free(array.buffer);
    }
    array.buffer = nullptr;
    array.allocator = 0;
}

// Counting the exceptions in flight, not just asking whether there are some, makes a scope opened
// during unwinding work: 1 at the start and 1 at the end is a normal return, 2 a failure.
CallScope::CallScope() : outer_(tScope), exceptions_(std::uncaught_exceptions()) { tScope = this; }

CallScope::~CallScope() {
    tScope = outer_;
    // On a normal end, what the call took stays live, and the outer scope doesn't learn of it.
    if (std::uncaught_exceptions() <= exceptions_) return;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    for (const uint32_t* cell : cells) {
        auto it = s.handles.find(cell);
        if (it != s.handles.end()) Retire(s, *it->second);
    }
    for (void* block : blocks) {
        auto it = s.blocks.find(block);
        // Already freed by another route, such as ReleaseOwned, which leaves the scope's list
        // alone.
        if (it == s.blocks.end()) continue;
        s.liveBytes -= it->second;
        s.blocks.erase(it);
        std::free(block);
    }
}

// Keeping the previous value lets scopes nest: when an inner one ends, the thread still counts as
// executing a job.
JobScope::JobScope() : previous_(tExecutingJob) { tExecutingJob = true; }
JobScope::~JobScope() { tExecutingJob = previous_; }

}  // namespace hostsim
