/*
 * Holds the slow paths behind the inline element checks and the life cycle of library-owned
 * arrays. A failed fast test goes to the host for a verdict, and a failed index test builds its
 * message here. AllocateArray pairs a tracked block with a fresh handle; DisposeArray gives both
 * back after host checks, while DiscardArray does so without them on the way to a failure.
 */
#include "host/native_array.h"

#include "host/failures.h"
#include "host/message_buffer.h"

namespace layerblend {

// The host receives a pointer to a local copy, so anything it writes there cannot reach the
// caller's const handle.
void HostCheckRead(const AtomicSafetyHandle& handle) {
    AtomicSafetyHandle copy = handle;
    Service(gHostServices.checkRead)(&copy);
}

void HostCheckWrite(const AtomicSafetyHandle& handle) {
    AtomicSafetyHandle copy = handle;
    Service(gHostServices.checkWrite)(&copy);
}

void RaiseIndexError(const NativeArray& view, int32_t i, NativeArray* owned) {
    using namespace Failures;
    constexpr int kRestrictedLength = TextLength(kIndexRestricted0) + TextLength(kIndexRestricted1) +
                                      TextLength(kIndexRestricted2) + TextLength(kIndexRestricted3) +
                                      3 * kMaxDecimalDigits;
    constexpr int kPlainLength = TextLength(kIndexPlain0) + TextLength(kIndexPlain1) + TextLength(kIndexPlain2) +
                                 2 * kMaxDecimalDigits;
    // The one extra place is for the NUL that Text() appends.
    constexpr int kCapacity = (kRestrictedLength > kPlainLength ? kRestrictedLength : kPlainLength) + 1;

    // The message is taken from the view before anything is discarded: the
    // failing view may be the owned array itself.
    MessageBuffer<kCapacity> message;
    // Unsigned subtraction keeps an extreme length from overflowing; length 0 gives -1, the same
    // maxIndex that AllocateArray stores for an empty array.
    const int32_t lastIndex = int32_t(uint32_t(view.length) - 1u);
    const bool narrowed = view.minIndex != 0 || view.maxIndex != lastIndex;
    // With length 10 and range 2...5, index 7 gets the restricted text and index 12 the plain one.
    // A negative index on a narrowed view also counts as restricted.
    if (i < view.length && narrowed) {
        message.Append(kIndexRestricted0);
        message.AppendDecimal(i);
        message.Append(kIndexRestricted1);
        message.AppendDecimal(view.minIndex);
        message.Append(kIndexRestricted2);
        message.AppendDecimal(view.maxIndex);
        message.Append(kIndexRestricted3);
    } else {
        message.Append(kIndexPlain0);
        message.AppendDecimal(i);
        message.Append(kIndexPlain1);
        message.AppendDecimal(view.length);
        message.Append(kIndexPlain2);
    }
    if (owned != nullptr) DiscardArray(*owned);
    RaiseFailure(kIndexOutOfRange, message.Text());
}

NativeArray AllocateArray(int32_t count) {
    if (count < 0) RaiseFailure(Failures::kArgumentOutOfRange, Failures::kNegativeLength);

    NativeArray array{};
    // Widened before multiplying: a count of 2147483647 needs 8589934588 bytes, which 32 bits
    // cannot hold.
    const uint64_t bytes = uint64_t(uint32_t(count)) * 4u;
    array.buffer = Service(gHostServices.mallocTracked)(int64_t(bytes), 4, Allocators::kLibrary, 0);
    array.length = count;
    array.minIndex = 0;
    array.maxIndex = count - 1;  // count is not negative here
    array.allocator = Allocators::kLibrary;

    AtomicSafetyHandle created{};
    Service(gHostServices.create)(&created);
    array.safety = created;

    // Only the low byte of the answer is tested, so the upper bits are ignored. By now the array
    // has both block and handle, which the discard needs.
    if ((Service(gHostServices.isExecutingJob)() & 0xFFu) != 0u)
        RaiseFailureDiscarding(array, Failures::kInvalidOperation, Failures::kJobsTempOnly);
    return array;
}

void DisposeArray(NativeArray& array) {
    if (array.allocator != Allocators::kNone) {
        // A default handle skips the version test, which would read through its versionCell.
        const bool isDefault = (Service(gHostServices.isDefaultValue)(&array.safety) & 0xFFu) != 0u;
        // A handle whose version moved on belongs to a container someone has
        // already released; freeing its block again would be a double free,
        // so the failure is raised with nothing given back.
        if (!isDefault && !PassesFastTest(array.safety, VersionMasks::kDisposed))
            RaiseFailure(Failures::kObjectDisposed, Failures::kDisposed);
    }
    if (array.buffer == nullptr) return;

    if (array.allocator == Allocators::kInvalid) RaiseFailure(Failures::kInvalidOperation, Failures::kInvalidAllocator);
    if (array.allocator >= Allocators::kFirstCustom)
        RaiseFailure(Failures::kInvalidOperation, Failures::kCustomAllocator);

    // Codes 2 to 63 own a block to free; with kNone the array merely forgets its buffer.
    if (array.allocator > Allocators::kNone) {
        AtomicSafetyHandle copy = array.safety;
        Service(gHostServices.checkDeallocate)(&copy);
        // Taken afresh because the previous call had a pointer to the copy and could have changed
        // it.
        copy = array.safety;
        if ((Service(gHostServices.isTempMemoryHandle)(&copy) & 1u) != 0u) {
            AtomicSafetyHandle temp{};
            Service(gHostServices.getTempMemoryHandle)(&temp);
            // Only the cell and version are replaced; hostData stays as it was. The copy for
            // release must be taken after this.
            array.safety.versionCell = temp.versionCell;
            array.safety.version = temp.version;
        }
        copy = array.safety;
        Service(gHostServices.release)(&copy);
        // The free call needs the original allocator code, so the field is reset only afterwards.
        Service(gHostServices.freeTracked)(array.buffer, array.allocator);
        array.allocator = Allocators::kInvalid;
    }
    array.buffer = nullptr;
}

void DiscardArray(NativeArray& array) {
    AtomicSafetyHandle copy = array.safety;
    Service(gHostServices.release)(&copy);
    if (array.buffer != nullptr) Service(gHostServices.freeTracked)(array.buffer, array.allocator);
    array.buffer = nullptr;
    array.allocator = Allocators::kInvalid;
}

// The strings are read after the block is freed, so neither may point into the array.
void RaiseFailureDiscarding(NativeArray& owned, const char* typeName, const char* message) {
    DiscardArray(owned);
    RaiseFailure(typeName, message);
}

}  // namespace layerblend
