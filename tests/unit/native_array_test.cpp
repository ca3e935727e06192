// The view records and the array operations on the library's own objects,
// served by the stand-in host: the paths that no entry point reaches
// (release of host arrays, every allocator code, any index).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "composite/composite_result.h"
#include "host/native_array.h"
#include "support/boundary.h"
#include "util/int_rect.h"

namespace {

namespace lb = layerblend;

// The library's records and the public C header describe the same memory.
TEST(Records, MatchThePublicHeader) {
    static_assert(sizeof(lb::AtomicSafetyHandle) == sizeof(::AtomicSafetyHandle));
    static_assert(offsetof(lb::AtomicSafetyHandle, versionCell) == offsetof(::AtomicSafetyHandle, versionCell));
    static_assert(offsetof(lb::AtomicSafetyHandle, version) == offsetof(::AtomicSafetyHandle, version));
    static_assert(offsetof(lb::AtomicSafetyHandle, hostData) == offsetof(::AtomicSafetyHandle, hostData));
    static_assert(sizeof(lb::NativeArray) == sizeof(::NativeArray));
    static_assert(alignof(lb::NativeArray) == alignof(::NativeArray));
    static_assert(offsetof(lb::NativeArray, buffer) == offsetof(::NativeArray, buffer));
    static_assert(offsetof(lb::NativeArray, length) == offsetof(::NativeArray, length));
    static_assert(offsetof(lb::NativeArray, minIndex) == offsetof(::NativeArray, minIndex));
    static_assert(offsetof(lb::NativeArray, maxIndex) == offsetof(::NativeArray, maxIndex));
    static_assert(offsetof(lb::NativeArray, safety) == offsetof(::NativeArray, safety));
    static_assert(offsetof(lb::NativeArray, allocator) == offsetof(::NativeArray, allocator));
    static_assert(sizeof(lb::IntRect) == sizeof(::IntRect));
    static_assert(offsetof(lb::IntRect, height) == offsetof(::IntRect, height));
    static_assert(sizeof(lb::CompositeResult) == sizeof(::CompositeResult));
    static_assert(offsetof(lb::CompositeResult, pixels) == offsetof(::CompositeResult, pixels));
    SUCCEED();
}

class ArrayOps : public ::testing::Test {
protected:
    void SetUp() override {
        hostsim::Reset();
        lb::ResolveHostServices(&hostsim::Resolve);
        hostsim::ClearCalls();
    }
    void TearDown() override { hostsim::Reset(); }

    // A view of a host array as the library sees it.
    static lb::NativeArray HostArray(int32_t length, int32_t allocator) {
        ::NativeArray v = hostsim::MakeView(nullptr, length);
        lb::NativeArray a{};
        static_assert(sizeof a == sizeof v);
        std::memcpy(&a, &v, sizeof a);
        a.allocator = allocator;
        return a;
    }
    static ::AtomicSafetyHandle Public(const lb::AtomicSafetyHandle& h) {
        ::AtomicSafetyHandle p;
        std::memcpy(&p, &h, sizeof p);
        return p;
    }
};

const char kAdvice[] =
    "\nReadWriteBuffers are restricted to only read & write the element at the job index. You can use double "
    "buffering strategies to avoid race conditions due to reading & writing in parallel to the same elements "
    "from a job.";

TEST_F(ArrayOps, IndexFailureMessages) {
    struct Case {
        int32_t length, minIndex, maxIndex, i;
        std::string message;
    };
    const Case cases[] = {
        {5, 0, 4, -1, "Index -1 is out of range of '5' Length."},
        {5, 0, 4, 5, "Index 5 is out of range of '5' Length."},
        {10, 2, 2, 3, "Index 3 is out of restricted IJobParallelFor range [2...2] in ReadWriteBuffer." + std::string(kAdvice)},
        {10, 2, 5, 12, "Index 12 is out of range of '10' Length."},  // not below the length: plain
        {10, 2, 5, 10, "Index 10 is out of range of '10' Length."},
        {10, 2, 5, -7, "Index -7 is out of restricted IJobParallelFor range [2...5] in ReadWriteBuffer." + std::string(kAdvice)},
        {0, 0, -1, 0, "Index 0 is out of range of '0' Length."},
        {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN + 1,
         "Index -2147483647 is out of restricted IJobParallelFor range [-2147483648...-2147483648] in ReadWriteBuffer." +
             std::string(kAdvice)},
        // A whole view of INT32_MIN elements: length - 1 wraps to INT32_MAX.
        {INT32_MIN, 0, INT32_MAX, INT32_MIN, "Index -2147483648 is out of range of '-2147483648' Length."},
        {INT32_MAX, -2147483647, -2147483648 + 1, INT32_MIN,
         "Index -2147483648 is out of restricted IJobParallelFor range [-2147483647...-2147483647] in ReadWriteBuffer." +
             std::string(kAdvice)},
        {-5, 0, -6, -5, "Index -5 is out of range of '-5' Length."},  // whole but negative: plain
    };
    for (const Case& c : cases) {
        hostsim::ClearCalls();
        lb::NativeArray v{};
        v.length = c.length;
        v.minIndex = c.minIndex;
        v.maxIndex = c.maxIndex;
        const hostsim::HostError e = Raised([&] { lb::CheckIndex(v, c.i); });
        EXPECT_EQ(e.type, "System.IndexOutOfRangeException");
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(ServiceLog(), "Abort");
    }
    lb::NativeArray v{};
    v.length = 3;
    v.minIndex = -2;
    v.maxIndex = 7;
    for (int32_t i : {-2, 0, 7}) lb::CheckIndex(v, i);  // bounds are inclusive
}

TEST_F(ArrayOps, AllocateAsksForTheBlockThenTheHandleThenTheJobState) {
    lb::NativeArray a = lb::AllocateArray(3);
    EXPECT_EQ(ServiceLog(), "MallocTracked Create IsExecutingJob");
    const hostsim::Call malloc = hostsim::Calls()[0];
    EXPECT_EQ(malloc.size, 12);
    EXPECT_EQ(malloc.alignment, 4);
    EXPECT_EQ(malloc.allocator, 4);
    EXPECT_NE(a.buffer, nullptr);
    EXPECT_EQ(a.length, 3);
    EXPECT_EQ(a.minIndex, 0);
    EXPECT_EQ(a.maxIndex, 2);
    EXPECT_EQ(a.allocator, 4);
    EXPECT_NE(a.safety.versionCell, nullptr);
    EXPECT_EQ(hostsim::LiveHandles(), 1);

    hostsim::ClearCalls();
    lb::DisposeArray(a);
    EXPECT_EQ(ServiceLog(), "IsDefaultValue CheckDeallocate IsTempMemoryHandle Release FreeTracked");
    EXPECT_EQ(a.buffer, nullptr);
    EXPECT_EQ(a.allocator, 0);
    EXPECT_EQ(hostsim::LiveBlocks(), 0);
    EXPECT_EQ(hostsim::LiveHandles(), 0);

    hostsim::ClearCalls();
    lb::NativeArray none = lb::AllocateArray(0);
    EXPECT_EQ(hostsim::Calls()[0].size, 0);
    EXPECT_EQ(none.length, 0);
    EXPECT_EQ(none.maxIndex, -1);
    lb::DisposeArray(none);

    // The size is an unsigned 64-bit product; the host refuses it here.
    hostsim::ClearCalls();
    lb::NativeArray huge = lb::AllocateArray(INT32_MAX);
    EXPECT_EQ(hostsim::Calls()[0].size, int64_t(INT32_MAX) * 4);
    EXPECT_EQ(huge.buffer, nullptr);
    EXPECT_EQ(huge.maxIndex, INT32_MAX - 1);
    lb::DisposeArray(huge);  // a null buffer: nothing to free
    EXPECT_EQ(hostsim::LiveBlocks(), 0);
}

TEST_F(ArrayOps, AllocateFailures) {
    const hostsim::HostError negative = Raised([] { lb::AllocateArray(-1); });
    EXPECT_EQ(negative.type, "System.ArgumentOutOfRangeException");
    EXPECT_EQ(negative.message, "lengthLength must be >= 0");
    EXPECT_EQ(ServiceLog(), "Abort");

    hostsim::ClearCalls();
    const hostsim::HostError job = Raised([] {
        hostsim::JobScope scope;
        lb::AllocateArray(2);
    });
    EXPECT_EQ(job.type, "System.InvalidOperationException");
    EXPECT_EQ(job.message, "Jobs can only create Temp memory");
    EXPECT_EQ(ServiceLog(), "MallocTracked Create IsExecutingJob Release FreeTracked Abort");
    EXPECT_EQ(hostsim::LiveBlocks(), 0);
    EXPECT_EQ(hostsim::LiveHandles(), 0);
}

TEST_F(ArrayOps, DisposeByAllocatorCode) {
    struct Case {
        int32_t allocator;
        bool nullBuffer;
        std::string log, failure;
    };
    const std::string invalid = "The NativeArray can not be Disposed because it was not allocated with a valid allocator.";
    const std::string custom =
        "The NativeArray can not be Disposed because it was allocated with a custom allocator, use "
        "CollectionHelper.Dispose in com.unity.collections package.";
    const Case cases[] = {
        {1, false, "", ""},  // nothing to free, not even the handle is looked at
        {0, true, "IsDefaultValue", ""},
        {0, false, "IsDefaultValue Abort", invalid},
        {64, false, "IsDefaultValue Abort", custom},
        {1000, false, "IsDefaultValue Abort", custom},
        {-1, false, "IsDefaultValue", ""},
        {INT32_MIN, false, "IsDefaultValue", ""},
        {2, false, "IsDefaultValue CheckDeallocate IsTempMemoryHandle Release FreeTracked", ""},
        {63, false, "IsDefaultValue CheckDeallocate IsTempMemoryHandle Release FreeTracked", ""},
        {63, true, "IsDefaultValue", ""},
    };
    for (const Case& c : cases) {
        hostsim::Reset();
        lb::ResolveHostServices(&hostsim::Resolve);
        lb::NativeArray a = HostArray(4, c.allocator);
        void* block = nullptr;
        if (!c.nullBuffer) {
            block = lb::gHostServices.mallocTracked(16, 4, 4, 0);
            a.buffer = block;
        }
        hostsim::ClearCalls();
        if (c.failure.empty()) {
            lb::DisposeArray(a);
            EXPECT_EQ(a.buffer, nullptr) << "allocator " << c.allocator;
            const bool freed = c.log.find("FreeTracked") != std::string::npos;
            EXPECT_EQ(a.allocator, freed ? 0 : c.allocator) << "allocator " << c.allocator;
            if (freed) EXPECT_EQ(hostsim::Calls().back().allocator, c.allocator);
            EXPECT_EQ(hostsim::LiveBlocks(), freed || c.nullBuffer ? 0 : 1) << "allocator " << c.allocator;
        } else {
            const hostsim::HostError e = Raised([&] { lb::DisposeArray(a); });
            EXPECT_EQ(e.type, "System.InvalidOperationException") << "allocator " << c.allocator;
            EXPECT_EQ(e.message, c.failure) << "allocator " << c.allocator;
            EXPECT_EQ(a.buffer, block) << "a failed release changes nothing";
        }
        EXPECT_EQ(ServiceLog(), c.log) << "allocator " << c.allocator;
    }
}

TEST_F(ArrayOps, DisposeOfADefaultHandleSkipsTheDisposedTest) {
    lb::NativeArray a{};  // handle all zero: the host's empty default
    a.allocator = 4;
    lb::DisposeArray(a);
    EXPECT_EQ(ServiceLog(), "IsDefaultValue");
}

TEST_F(ArrayOps, DisposedTestIgnoresTheThreeFlagBits) {
    for (uint32_t word = 0; word < 40; ++word) {
        hostsim::ClearCalls();
        lb::NativeArray a = HostArray(4, 2);  // buffer null: only the disposed test
        *hostsim::VersionWord(Public(a.safety)) = word;
        if (word >= 8 && word <= 15) {
            lb::DisposeArray(a);
            EXPECT_EQ(ServiceLog(), "IsDefaultValue") << "word " << word;
        } else {
            const hostsim::HostError e = Raised([&] { lb::DisposeArray(a); });
            EXPECT_EQ(e.type, "System.ObjectDisposedException");
            EXPECT_EQ(e.message, "The NativeArray has been disposed, it is not allowed to access it");
            EXPECT_EQ(ServiceLog(), "IsDefaultValue Abort") << "word " << word;
        }
    }
}

// The host's temporary-memory handle is swapped in before the release:
// pointer and version from the host, hostData kept.
uint32_t gTempAnswer = 0;
uint32_t AnswerTemp(lb::AtomicSafetyHandle*) { return gTempAnswer; }

TEST_F(ArrayOps, DisposeSwapsInTheTempMemoryHandle) {
    lb::gHostServices.isTempMemoryHandle = &AnswerTemp;
    for (uint32_t answer : {1u, 3u, 0xFFFFFFFFu, 2u, 0u}) {
        gTempAnswer = answer;
        lb::NativeArray a = HostArray(4, 2);
        a.safety.hostData = 77;
        uint32_t* const own = a.safety.versionCell;
        a.buffer = lb::gHostServices.mallocTracked(16, 4, 4, 0);
        hostsim::ClearCalls();
        lb::DisposeArray(a);
        const bool temp = (answer & 1u) != 0u;
        EXPECT_EQ(ServiceLog(), temp ? "IsDefaultValue CheckDeallocate GetTempMemoryHandle Release FreeTracked"
                              : "IsDefaultValue CheckDeallocate Release FreeTracked")
            << "answer " << answer;
        const std::vector<hostsim::Call> calls = hostsim::Calls();
        const hostsim::Call release = calls[calls.size() - 2];
        EXPECT_EQ(release.pointer == own, !temp) << "the release gets the handle as it now stands";
        EXPECT_EQ(a.safety.hostData, 77);
        EXPECT_EQ(a.safety.versionCell == own, !temp);
    }
}

TEST_F(ArrayOps, HostChecksGetACopyOfTheHandle) {
    lb::NativeArray a = HostArray(2, 2);
    uint32_t words[2] = {1, 2};
    a.buffer = words;
    a.safety.hostData = 1234;
    *a.safety.versionCell |= 1u;  // fails the read test, the host still allows it
    static const lb::AtomicSafetyHandle* seen;
    static lb::AtomicSafetyHandle copy;
    lb::gHostServices.checkRead = [](lb::AtomicSafetyHandle* h) {
        seen = h;
        copy = *h;
    };
    EXPECT_EQ(lb::CheckedRead<uint32_t>(a, 1), 2u);
    EXPECT_NE(seen, &a.safety);
    EXPECT_EQ(copy.versionCell, a.safety.versionCell);
    EXPECT_EQ(copy.version, a.safety.version);
    EXPECT_EQ(copy.hostData, 1234);
}

}  // namespace
