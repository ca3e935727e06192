// A host exception raised below the library's frames reaches the caller of
// the entry point: thrown by the resolver during initialisation, raised by a
// service that itself calls into the library, and raised on many threads at
// once, each with its own message. On the ELF library it unwinds through the
// library's unwind tables; on the Windows DLL, whose frames the host's
// unwinder cannot read, the loader's guards carry it across instead.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/boundary.h"

namespace {

class FailureRoute : public BoundaryTest {};

// The resolver gives up at the fifth name of the second initialiser.
std::atomic<int> gAsked{0};
void* ResolverThatGivesUp(const char* name) {
    if (++gAsked == 13 + 5) throw std::runtime_error(std::string("no service ") + name);
    return hostsim::Resolve(name);
}

TEST_F(FailureRoute, AResolverThatThrowsDuringInitialisation) {
    gAsked = 0;
    std::string caught;
    try {
        Api().initialize(&ResolverThatGivesUp);
    } catch (const std::runtime_error& e) {
        caught = e.what();
    }
    EXPECT_EQ(caught, "no service Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked");
    EXPECT_EQ(gAsked, 18) << "initialisation stopped at the failure";

    // The library is usable again once initialised, failures included.
    hostsim::Load().Initialize();
    const NativeArray empty = hostsim::MakeView(nullptr, 0);
    IntRect out{};
    EXPECT_EQ(Raised([&] { Api().RectUtils_Bounds(&empty, &out); }).message, "Index 0 is out of range of '0' Length.");
}

// The host, while serving the flip's allocation, makes a call of its own
// that fails. Caught inside the service, the outer call goes on as if
// nothing happened; let out of the service, it ends the outer call.
TEST_F(FailureRoute, AFailingCallMadeFromInsideAService) {
    const NativeArray empty = hostsim::MakeView(nullptr, 0);
    Pixel32 pixels[2] = {Px(1, 2, 3, 4), Px(5, 6, 7, 8)};
    const int32_t size[2] = {1, 2};
    std::string inner;
    hostsim::BeforeNextCall(hostsim::Service::MallocTracked, [&](const hostsim::Call&) {
        IntRect out{};
        inner = Raised([&] { Api().RectUtils_Bounds(&empty, &out); }).message;
    });
    Api().PixelBufferUtils_FlipVertically(pixels, 2, size);
    EXPECT_EQ(inner, "Index 0 is out of range of '0' Length.");
    EXPECT_EQ(pixels[0], Px(5, 6, 7, 8)) << "the outer call completed";
    EXPECT_EQ(ServiceLog(),
              "Abort MallocTracked Create IsExecutingJob IsDefaultValue CheckDeallocate IsTempMemoryHandle Release "
              "FreeTracked")
        << "the host's own call comes first, before it serves the allocation";
    ExpectNothingLeaked();

    hostsim::ClearCalls();
    hostsim::BeforeNextCall(hostsim::Service::MallocTracked, [&](const hostsim::Call&) {
        IntRect out{};
        Api().RectUtils_Bounds(&empty, &out);
    });
    const hostsim::HostError outer = Raised([&] { Api().PixelBufferUtils_FlipVertically(pixels, 2, size); });
    EXPECT_EQ(outer.message, "Index 0 is out of range of '0' Length.");
    EXPECT_EQ(ServiceLog(), "Abort") << "the outer call stopped inside MallocTracked";
    EXPECT_EQ(pixels[0], Px(5, 6, 7, 8)) << "the outer call wrote nothing";
    ExpectNothingLeaked();
}

// Every thread fails again and again, each failure with a message of its
// own: an index outside a view narrowed to [1, length - 1].
TEST_F(FailureRoute, ManyThreadsFailingAtOnceEachGetTheirOwnFailure) {
    constexpr int kThreads = 6, kFailures = 300;
    hostsim::SetLogging(false);
    std::vector<IntRect> rects(2 + kThreads * kFailures);
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::string> firstWrong(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFailures; ++i) {
                const int32_t length = 2 + t * kFailures + i;
                const NativeArray view = hostsim::MakeView(rects.data(), length, 1, length - 1);
                const std::string want = "Index 0 is out of restricted IJobParallelFor range [1..." +
                                         std::to_string(length - 1) + "] in ReadWriteBuffer.";
                std::string have;
                try {
                    IntRect out{};
                    Api().RectUtils_Bounds(&view, &out);
                } catch (const hostsim::HostError& e) {
                    have = e.message.substr(0, e.message.find('\n'));
                }
                if (have != want && wrong[t]++ == 0) firstWrong[t] = "have \"" + have + "\", want \"" + want + "\"";
            }
        });
    }
    for (std::thread& th : threads) th.join();
    hostsim::SetLogging(true);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t << ": " << firstWrong[t];
}

}  // namespace
