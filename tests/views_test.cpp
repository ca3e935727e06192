// Container views through the exported boundary: the fast version tests and
// when the host's checks are asked, index failures in their two forms, and
// what happens when host services are missing or replaced.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/boundary.h"

namespace {

// The range failures below are compared as whole strings, so this tail has to match the library's
// text to the letter, including the spaces where the literals join.
constexpr char kAdvice[] =
    "ReadWriteBuffers are restricted to only read & write the element at the job index. You can use double "
    "buffering strategies to avoid race conditions due to reading & writing in parallel to the same elements "
    "from a job.";

class Views : public BoundaryTest {};

// Every created handle has version 8. Bit 0 of the word counts only for
// reads, bit 1 only for writes, bit 2 for neither, and any higher bit for
// every test, disposed included.
struct VersionCase {
    // Written straight over the version word of the view's handle, so a case changes what the
    // library compares and leaves the host's own record of the handle alone.
    uint32_t word;
    // True means that the library's own comparison is enough. False means only that the next step
    // is taken: for reads and writes the host is asked and may still allow the access, as it does
    // for 9 and 10.
    bool readPasses, writePasses, disposedPasses;
};
// Against the handle's 8, 12 adds bit 2 and passes everywhere. 10 adds bit 1 and fails only the
// write test, 9 adds bit 0 and fails only the read test. 16 differs in bits 3 and 4, which no test
// masks off.
const VersionCase kVersionWords[] = {
    {8, true, true, true}, {12, true, true, true}, {10, true, false, true},
    {9, false, true, true}, {16, false, false, false},
};

TEST_F(Views, ReadTestAsksTheHostOnlyWhenTheMaskedWordDiffers) {
    for (const VersionCase& c : kVersionWords) {
        // The log is compared whole at the end of each round, so it must hold the calls of this
        // word alone.
        hostsim::ClearCalls();
        // The top byte is the alpha, here 0, so the expected answer is 1. One element means one
        // read, and so at most one CheckRead in the log.
        uint32_t pixel = 0x00FFFFFFu;
        NativeArray view = hostsim::MakeView(&pixel, 1);
        *hostsim::VersionWord(view.safety) = c.word;
        // Only 16 is refused. Word 9 fails the quick comparison too, but the host then finds
        // nothing wrong and the call still returns its answer.
        if (c.readPasses || c.word != 16) {
            EXPECT_EQ(Api().PixelBufferUtils_IsFullyTransparent(&view), 1) << "word " << c.word;
        } else {
            // The host's own check decides, with its own failure.
            const hostsim::HostError e = Raised([&] { Api().PixelBufferUtils_IsFullyTransparent(&view); });
            EXPECT_EQ(e.type, "System.ObjectDisposedException") << "word " << c.word;
        }
        // For 16 the log also ends at CheckRead: the host raises the failure inside its check, so
        // the library's Abort is not reached.
        EXPECT_EQ(ServiceLog(), c.readPasses ? "" : "CheckRead") << "word " << c.word;
    }
}

// The mirror of the read test: here 10 is the word that goes to the host and is allowed, while 9
// passes without a call.
TEST_F(Views, WriteTestAsksTheHostOnlyWhenTheMaskedWordDiffers) {
    for (const VersionCase& c : kVersionWords) {
        hostsim::ClearCalls();
        NativeArray empty = hostsim::MakeView(nullptr, 0);  // the write test and nothing else
        *hostsim::VersionWord(empty.safety) = c.word;
        if (c.writePasses || c.word != 16) {
            // Scaling no elements is valid and returns quietly, unlike the bounds of no
            // rectangles, which fail with an index error.
            Api().PixelBufferUtils_ScaleAlpha(&empty, 0.5f);
        } else {
            const hostsim::HostError e = Raised([&] { Api().PixelBufferUtils_ScaleAlpha(&empty, 0.5f); });
            EXPECT_EQ(e.type, "System.ObjectDisposedException") << "word " << c.word;
        }
        EXPECT_EQ(ServiceLog(), c.writePasses ? "" : "CheckWrite") << "word " << c.word;
    }
}

// The flip releases its scratch array through the disposed test. The word is
// changed just before the release starts, as another thread of the host
// could change it.
TEST_F(Views, DisposedTestIgnoresOnlyTheThreeFlagBits) {
    for (const VersionCase& c : kVersionWords) {
        // Each word starts from a reset host with its services initialised again, because the
        // failing case ends with a block still alive and would upset the next leak check.
        hostsim::Reset();
        hostsim::Load().Initialize();
        hostsim::ClearCalls();
        // The hook runs just before IsDefaultValue is served, and that call's pointer leads to the
        // handle's version word. Changing it earlier would not test the release, since the scratch
        // array is created inside the flip and cannot be reached from here.
        hostsim::BeforeNextCall(hostsim::Service::IsDefaultValue, [&](const hostsim::Call& call) {
            *static_cast<uint32_t*>(const_cast<void*>(call.pointer)) = c.word;
        });
        Pixel32 pixels[2] = {Px(1, 2, 3, 4), Px(5, 6, 7, 8)};
        // Width 1 and height 2, so each row is one pixel and the flip simply swaps the two.
        const int32_t size[2] = {1, 2};
        if (c.disposedPasses) {
            Api().PixelBufferUtils_FlipVertically(pixels, 2, size);
            // The pixels are already swapped when the release starts, so a changed flag bit must
            // not disturb the result.
            EXPECT_EQ(pixels[0], Px(5, 6, 7, 8)) << "word " << c.word;
            // The order matters as well as the set: the handle is checked and released before the
            // memory it guards is freed.
            EXPECT_EQ(ServiceLog(),
                      "MallocTracked Create IsExecutingJob IsDefaultValue CheckDeallocate IsTempMemoryHandle Release "
                      "FreeTracked")
                << "word " << c.word;
            ExpectNothingLeaked("word " + std::to_string(c.word));
        } else {
            const hostsim::HostError e = Raised([&] { Api().PixelBufferUtils_FlipVertically(pixels, 2, size); });
            EXPECT_EQ(e.type, "System.ObjectDisposedException");
            EXPECT_EQ(e.message, "The NativeArray has been disposed, it is not allowed to access it");
            // The log stops at Abort, with no CheckDeallocate, Release or FreeTracked after it.
            // Here the library raises the failure itself, where a failed read or write test would
            // have asked the host first.
            EXPECT_EQ(ServiceLog(), "MallocTracked Create IsExecutingJob IsDefaultValue Abort");
            // A handle that fails the disposed test says someone else already
            // released the container: the library frees nothing more.
            EXPECT_EQ(hostsim::LiveBlocks(), 1);
        }
    }
}

TEST_F(Views, HostRefusalsAreTheHostsFailures) {
    IntRect rects[2] = {{0, 0, 1, 1}, {3, 4, 1, 1}};
    NativeArray view = hostsim::MakeView(rects, 2);
    hostsim::ForbidRead(view.safety);
    IntRect out{};
    const hostsim::HostError read = Raised([&] { Api().RectUtils_Bounds(&view, &out); });
    EXPECT_EQ(read.type, "System.InvalidOperationException");
    EXPECT_EQ(read.message, "The container has been declared as [WriteOnly], but you are reading from it.");
    // A single check for two rectangles: the refusal of the first element leaves the function at
    // once, so the second is not read.
    EXPECT_EQ(ServiceLog(), "CheckRead");

    hostsim::ClearCalls();
    uint32_t words[2] = {0xFF000000u, 0x80000000u};
    NativeArray pixels = hostsim::MakeView(words, 2);
    hostsim::ForbidWrite(pixels.safety);
    const hostsim::HostError write = Raised([&] { Api().PixelBufferUtils_ScaleAlpha(&pixels, 0.5f); });
    EXPECT_EQ(write.message, "The container has been declared as [ReadOnly], but you are writing to it.");
    EXPECT_EQ(ServiceLog(), "CheckWrite");
    EXPECT_EQ(words[0], 0xFF000000u) << "nothing is written after a refused write test";
}

TEST_F(Views, AnAccessTheHostAllowsGoesAheadAfterEachCheck) {
    IntRect rects[3] = {{0, 0, 1, 1}, {3, 4, 1, 1}, {-1, 0, 1, 1}};
    NativeArray view = hostsim::MakeView(rects, 3);
    hostsim::PassReadThroughHost(view.safety);
    IntRect out{};
    Api().RectUtils_Bounds(&view, &out);
    // The rectangles span columns -1 to 4 and rows 0 to 5, which gives the corner (-1, 0) and a
    // size of 5 by 5.
    EXPECT_EQ(out, (IntRect{-1, 0, 5, 5}));
    EXPECT_EQ(ServiceLog(), "CheckRead CheckRead CheckRead") << "one host check per element read";

    hostsim::ClearCalls();
    uint32_t words[2] = {0xFF123456u, 0x0A000000u};
    NativeArray pixels = hostsim::MakeView(words, 2);
    hostsim::PassWriteThroughHost(pixels.safety);
    Api().PixelBufferUtils_ScaleAlpha(&pixels, 0.5f);
    // Alpha 0xFF is 255, and half of it, 127.5, becomes 127 or 0x7F; 0x0A becomes 0x05. The three
    // colour bytes stay as they were.
    EXPECT_EQ(words[0], 0x7F123456u);
    EXPECT_EQ(words[1], 0x05000000u);
    EXPECT_EQ(ServiceLog(), "CheckWrite") << "the write test is made once";
}

// The index failures reachable through the entry points, with their exact
// messages. Each is the only service call made.
TEST_F(Views, IndexFailuresThroughTheEntryPoints) {
    // Zero words are transparent pixels, so no visible pixel can settle the transparency answer
    // before the scan reaches the forbidden index.
    uint32_t clear[10] = {};
    uint32_t rects[8] = {};
    struct Case {
        const char* what;
        // The calls capture the views and the output by reference, so those are declared before
        // the table and must outlive it.
        std::function<void()> call;
        std::string message;
    };
    NativeArray empty = hostsim::MakeView(nullptr, 0);
    // The last two arguments are the first and last permitted index, both inclusive. Of ten
    // elements 0, 1 and 2 may be used, so index 3 is the first to fail although it lies within the
    // length.
    NativeArray narrowedTo0to2 = hostsim::MakeView(clear, 10, 0, 2);
    NativeArray startsAt2 = hostsim::MakeView(clear, 10, 2, 9);
    NativeArray rectsNarrowed = hostsim::MakeView(rects, 2, 0, 0);
    // Only index 1 is permitted, so the very first read fails; the view above permits only index 0
    // and fails on the second.
    NativeArray rectsLate = hostsim::MakeView(rects, 2, 1, 1);
    IntRect out{};
    const Case cases[] = {
        {"bounds of no rectangles", [&] { Api().RectUtils_Bounds(&empty, &out); },
         "Index 0 is out of range of '0' Length."},
        {"transparency past a narrowed end", [&] { Api().PixelBufferUtils_IsFullyTransparent(&narrowedTo0to2); },
         "Index 3 is out of restricted IJobParallelFor range [0...2] in ReadWriteBuffer.\n" + std::string(kAdvice)},
        {"transparency before a narrowed start", [&] { Api().PixelBufferUtils_IsFullyTransparent(&startsAt2); },
         "Index 0 is out of restricted IJobParallelFor range [2...9] in ReadWriteBuffer.\n" + std::string(kAdvice)},
        {"scaling past a narrowed end", [&] { Api().PixelBufferUtils_ScaleAlpha(&narrowedTo0to2, 1.0f); },
         "Index 3 is out of restricted IJobParallelFor range [0...2] in ReadWriteBuffer.\n" + std::string(kAdvice)},
        {"bounds past a narrowed end", [&] { Api().RectUtils_Bounds(&rectsNarrowed, &out); },
         "Index 1 is out of restricted IJobParallelFor range [0...0] in ReadWriteBuffer.\n" + std::string(kAdvice)},
        {"bounds before a narrowed start", [&] { Api().RectUtils_Bounds(&rectsLate, &out); },
         "Index 0 is out of restricted IJobParallelFor range [1...1] in ReadWriteBuffer.\n" + std::string(kAdvice)},
    };
    for (const Case& c : cases) {
        hostsim::ClearCalls();
        const hostsim::HostError e = Raised(c.call);
        EXPECT_EQ(e.type, "System.IndexOutOfRangeException") << c.what;
        EXPECT_EQ(e.message, c.message) << c.what;
        EXPECT_EQ(ServiceLog(), "Abort") << c.what;
    }
    ExpectNothingLeaked();
}

// Initialising again replaces every service, the abort included.
struct SecondAbort {
    // A type of its own, unrelated to the first host's error, so that catching it proves which
    // abort function was called.
    std::string type, message;
};
void AbortIntoSecondHost(const char* type, const char* message) { throw SecondAbort{type, message}; }

TEST_F(Views, InitialisingAgainReplacesTheServices) {
    // The override has to come before Initialize, which is where the library looks its services
    // up.
    hostsim::OverrideService("burst_abort", reinterpret_cast<void*>(&AbortIntoSecondHost));
    hostsim::Load().Initialize();
    NativeArray empty = hostsim::MakeView(nullptr, 0);
    IntRect out{};
    try {
        Api().RectUtils_Bounds(&empty, &out);
        // Reached only if the call returns; without this line a missing failure would pass
        // unnoticed.
        ADD_FAILURE() << "no failure raised";
    } catch (const SecondAbort& e) {
        EXPECT_EQ(e.type, "System.IndexOutOfRangeException");
        EXPECT_EQ(e.message, "Index 0 is out of range of '0' Length.");
    }
}

// A service the resolver did not supply stops the process at the call that
// needs it, before anything is touched.
TEST(ViewsDeathTest, AMissingServiceTrapsAtItsCall) {
    // In this style the child process runs the test again from its start, instead of continuing
    // from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    hostsim::Reset();
    hostsim::OverrideService("Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked", nullptr);
    // Initialising with a service missing must itself succeed; the process may stop only at the
    // call that needs it.
    hostsim::Load().Initialize();
    Pixel32 pixels[2] = {Px(1, 2, 3, 4), Px(5, 6, 7, 8)};
    const int32_t size[2] = {1, 2};
    EXPECT_DEATH(Api().PixelBufferUtils_FlipVertically(pixels, 2, size), "");

    // The first death happened in a child process, so this one goes on. The reset makes the abort
    // the only service missing in the second case.
    hostsim::Reset();
    hostsim::OverrideService("burst_abort", nullptr);
    hostsim::Load().Initialize();
    NativeArray empty = hostsim::MakeView(nullptr, 0);
    IntRect out{};
    EXPECT_DEATH(Api().RectUtils_Bounds(&empty, &out), "");
    // This test has no fixture to tidy up after it, so it leaves a complete set of services for
    // whatever runs next in the process.
    hostsim::Reset();
    hostsim::Load().Initialize();
}

}  // namespace
