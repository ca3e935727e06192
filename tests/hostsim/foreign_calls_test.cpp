// ForeignCalls on a stand-in library built without unwind tables: results
// come back, a host exception comes back as itself, a service may call into
// the library again, and threads fail at once without mixing their frames.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foreign_calls.h"

extern "C" int ForeignSumOfTwo(int (*service)(int), int x);

namespace {

using hostsim::ForeignCalls::Enter;
using hostsim::ForeignCalls::Innermost;
using hostsim::ForeignCalls::Serve;

struct Refused {
    int value;
};

thread_local int tRefuse = -1;  // the value the service throws on
thread_local bool tNested = false;

int Square(int x) {
    if (x == tRefuse) throw Refused{x};
    return x * x;
}
int GuardedSquare(int x) { return Serve(&Square, x); }

TEST(ForeignCalls, ResultsComeBack) {
    EXPECT_EQ(Enter(&ForeignSumOfTwo, &GuardedSquare, 3), 9 + 16);
    EXPECT_EQ(Innermost(), nullptr);
}

TEST(ForeignCalls, AHostExceptionComesBackAsItself) {
    tRefuse = 4;
    try {
        Enter(&ForeignSumOfTwo, &GuardedSquare, 3);
        ADD_FAILURE() << "no exception";
    } catch (const Refused& r) {
        EXPECT_EQ(r.value, 4);
    }
    tRefuse = -1;
    EXPECT_EQ(Innermost(), nullptr);
    EXPECT_EQ(Enter(&ForeignSumOfTwo, &GuardedSquare, 1), 1 + 4) << "usable again";
}

// The service enters the library again; the inner call fails.
int CallingBack(int x) {
    try {
        Enter(&ForeignSumOfTwo, &GuardedSquare, 10);  // refuses 11
        ADD_FAILURE() << "the inner call did not fail";
    } catch (const Refused& r) {
        if (!tNested) throw std::runtime_error("inner failure " + std::to_string(r.value));
    }
    return x;
}
int GuardedCallingBack(int x) { return Serve(&CallingBack, x); }

TEST(ForeignCalls, AServiceThatCallsBackIntoTheLibrary) {
    tRefuse = 11;
    tNested = true;  // caught inside the service: the outer call goes on
    EXPECT_EQ(Enter(&ForeignSumOfTwo, &GuardedCallingBack, 5), 5 + 6);
    tNested = false;  // let out of the service: it ends the outer call
    try {
        Enter(&ForeignSumOfTwo, &GuardedCallingBack, 5);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "inner failure 11");
    }
    tRefuse = -1;
    EXPECT_EQ(Innermost(), nullptr);
}

TEST(ForeignCalls, ThreadsFailAtOnceEachWithItsOwnException) {
    constexpr int kThreads = 6, kRounds = 300;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < kRounds; ++i) {
                const int x = t * 1000 + i;
                tRefuse = x + (i % 2);  // the first or the second service call
                try {
                    Enter(&ForeignSumOfTwo, &GuardedSquare, x);
                    ++wrong[t];
                } catch (const Refused& r) {
                    wrong[t] += r.value != tRefuse;
                }
                wrong[t] += Innermost() != nullptr;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
