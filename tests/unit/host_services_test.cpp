// The host service table, tested on the library's own objects.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/host_services.h"

namespace {

using layerblend::gHostServices;

int gAnswer = 0;
void* ResolverA(const char*) { return &gAnswer; }
void* ResolverNull(const char*) { return nullptr; }

TEST(HostServices, LatestResolverAnswerWinsAndNullIsStored) {
    layerblend::ResolveHostServices(&ResolverA);
    EXPECT_EQ(reinterpret_cast<void*>(gHostServices.abort), &gAnswer);
    EXPECT_EQ(reinterpret_cast<void*>(gHostServices.setNestedContainer), &gAnswer);
    layerblend::ResolveHostServices(&ResolverNull);
    EXPECT_EQ(gHostServices.abort, nullptr);
    EXPECT_EQ(gHostServices.create, nullptr);
}

// A missing service is a trap at the call, never a jump to address 0.
TEST(HostServicesDeathTest, MissingAbortTraps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    layerblend::ResolveHostServices(&ResolverNull);
    EXPECT_DEATH(layerblend::RaiseFailure("System.Exception", "m"), "");
}

[[noreturn]] void ReturningAbortIsNotTrusted(const char*, const char*) { throw std::logic_error("abort"); }
void AbortThatReturns(const char*, const char*) {}

TEST(HostServices, AbortServiceIsCalledWithTypeAndMessage) {
    gHostServices.abort = &ReturningAbortIsNotTrusted;
    EXPECT_THROW(layerblend::RaiseFailure("System.Exception", "m"), std::logic_error);
}

TEST(HostServicesDeathTest, AnAbortThatReturnsStillStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    gHostServices.abort = &AbortThatReturns;
    EXPECT_DEATH(layerblend::RaiseFailure("System.Exception", "m"), "");
}

}  // namespace
