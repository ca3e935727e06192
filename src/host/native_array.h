// Container views: the records through which host buffers reach the library
// (and in which the library's own arrays travel), the checks made on every
// element access, and the library-owned arrays.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/host_services.h"

namespace layerblend {

// The records are shared with the host byte for byte, laid out as plain
// records with natural alignment, so the width of a pointer fixes them: the
// 64-bit layout of the engine's targets, and the 32-bit one of wasm32, where
// the pointers shrink and every field after them moves up.
struct ViewLayout {
    size_t handleSize, handleAlign, version, hostData;
    size_t viewSize, viewAlign, length, minIndex, maxIndex, safety, allocator;
};
inline constexpr ViewLayout kViewLayout64 = {16, 8, 8, 12, 48, 8, 8, 12, 16, 24, 40};
inline constexpr ViewLayout kViewLayout32 = {12, 4, 4, 8, 32, 4, 4, 8, 12, 16, 28};
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "the view records are laid out for 64-bit and 32-bit hosts");
inline constexpr ViewLayout kViewLayout = sizeof(void*) == 8 ? kViewLayout64 : kViewLayout32;

// The host's handle for one container. Copied whole, hostData included,
// whenever a handle is passed on.
struct AtomicSafetyHandle {
    uint32_t* versionCell;  // host memory that other threads may write
    int32_t version;
    int32_t hostData;  // the host's; never interpreted here
};
static_assert(sizeof(AtomicSafetyHandle) == kViewLayout.handleSize);
static_assert(alignof(AtomicSafetyHandle) == kViewLayout.handleAlign);
static_assert(offsetof(AtomicSafetyHandle, versionCell) == 0);
static_assert(offsetof(AtomicSafetyHandle, version) == kViewLayout.version);
static_assert(offsetof(AtomicSafetyHandle, hostData) == kViewLayout.hostData);

// A view of length elements from buffer, of which only minIndex..maxIndex
// may be accessed. The element type is fixed by each use.
struct NativeArray {
    void* buffer;
    int32_t length;
    int32_t minIndex;
    int32_t maxIndex;
    AtomicSafetyHandle safety;  // after 4 bytes of padding on 64-bit hosts
    int32_t allocator;
};
static_assert(sizeof(NativeArray) == kViewLayout.viewSize && alignof(NativeArray) == kViewLayout.viewAlign);
static_assert(offsetof(NativeArray, buffer) == 0);
static_assert(offsetof(NativeArray, length) == kViewLayout.length);
static_assert(offsetof(NativeArray, minIndex) == kViewLayout.minIndex);
static_assert(offsetof(NativeArray, maxIndex) == kViewLayout.maxIndex);
static_assert(offsetof(NativeArray, safety) == kViewLayout.safety);
static_assert(offsetof(NativeArray, allocator) == kViewLayout.allocator);

// Allocator codes as the library treats them.
namespace Allocators {
inline constexpr int32_t kInvalid = 0;
inline constexpr int32_t kNone = 1;            // nothing to free
inline constexpr int32_t kLibrary = 4;         // every array the library allocates
inline constexpr int32_t kFirstCustom = 64;    // not the library's to free
}  // namespace Allocators

// The fast access tests compare the version word, with the bits that each
// test ignores masked off, against the handle's version. The flag bits mean
// something only to the host; a mismatch is settled by asking it.
namespace VersionMasks {
inline constexpr uint32_t kRead = 0xFFFFFFF9u;      // ignores bits 1 and 2
inline constexpr uint32_t kWrite = 0xFFFFFFFAu;     // ignores bits 0 and 2
inline constexpr uint32_t kDisposed = 0xFFFFFFF8u;  // ignores bits 0, 1 and 2
}  // namespace VersionMasks

// Other threads may write the word at any time; a relaxed atomic load reads
// one whole value of it, and costs what a plain load does.
inline bool PassesFastTest(const AtomicSafetyHandle& handle, uint32_t mask) {
    const uint32_t word = __atomic_load_n(handle.versionCell, __ATOMIC_RELAXED);
    return (word & mask) == uint32_t(handle.version);
}

// The host's checks, asked with a copy of the handle when the fast test
// fails. Each returns when the access may go ahead and raises otherwise.
[[gnu::cold]] void HostCheckRead(const AtomicSafetyHandle& handle);
[[gnu::cold]] void HostCheckWrite(const AtomicSafetyHandle& handle);

// Raises the index failure for i on view: the restricted form when i is
// below length and the view is narrowed, else the plain form. An array the
// caller owns, if given, is discarded first (see DiscardArray).
[[noreturn, gnu::cold]] void RaiseIndexError(const NativeArray& view, int32_t i, NativeArray* owned = nullptr);

inline void CheckIndex(const NativeArray& view, int32_t i, NativeArray* owned = nullptr) {
    if (i < view.minIndex || i > view.maxIndex) RaiseIndexError(view, i, owned);
}

inline void ReadTest(const NativeArray& view) {
    if (!PassesFastTest(view.safety, VersionMasks::kRead)) HostCheckRead(view.safety);
}

// The write test alone, once; afterwards the caller writes through buffer.
inline void WriteAccess(const NativeArray& view) {
    if (!PassesFastTest(view.safety, VersionMasks::kWrite)) HostCheckWrite(view.safety);
}

template <class T>
inline T CheckedRead(const NativeArray& view, int32_t i, NativeArray* owned = nullptr) {
    CheckIndex(view, i, owned);
    ReadTest(view);
    T value;
    __builtin_memcpy(&value, static_cast<const char*>(view.buffer) + int64_t(i) * int64_t(sizeof(T)), sizeof(T));
    return value;
}

template <class T>
inline void CheckedWrite(const NativeArray& view, int32_t i, const T& value, NativeArray* owned = nullptr) {
    CheckIndex(view, i, owned);
    WriteAccess(view);
    __builtin_memcpy(static_cast<char*>(view.buffer) + int64_t(i) * int64_t(sizeof(T)), &value, sizeof(T));
}

// A library-owned array of count 32-bit elements, left as the host's
// allocator delivers them. Asks the host for the block, then a new handle,
// then whether this thread runs a job; inside a job it fails, after giving
// the block and the handle back.
NativeArray AllocateArray(int32_t count);

// Releases a library-owned array through the host's checks and leaves its
// buffer null (and its allocator 0 when a block was freed).
void DisposeArray(NativeArray& array);

// Gives back an array that the library allocated and never handed out, on
// the way to a failure: the handle is retired and the block freed. It skips
// DisposeArray's checks, whose host calls could raise a failure of their own
// in place of the one being raised.
void DiscardArray(NativeArray& array);

// Raises a failure after discarding an array the library owns.
[[noreturn]] void RaiseFailureDiscarding(NativeArray& owned, const char* typeName, const char* message);

}  // namespace layerblend
