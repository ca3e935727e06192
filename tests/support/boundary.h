// Shared helpers for tests that call the library through its exported
// boundary: the bound entry points, a fixture that gives every test a fresh
// stand-in host and failure capture; the records' helpers are in values.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "host.h"
#include "loader.h"
#include "support/values.h"

inline const LayerblendApi& Api() { return hostsim::Load().api; }

// A fresh stand-in host, initialised through burst.initialize, with an empty
// call log.
class BoundaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostsim::Reset();
        hostsim::Load().Initialize();
        hostsim::ClearCalls();
    }
};

// Runs f and returns the host error it raised; a test failure if none.
template <class F>
hostsim::HostError Raised(F&& f) {
    try {
        f();
    } catch (const hostsim::HostError& e) {
        return e;
    }
    ADD_FAILURE() << "expected a failure, none was raised";
    return hostsim::HostError("", "");
}

// The service calls logged so far, by short name, space separated
// ("MallocTracked Create IsExecutingJob"): one readable string to compare.
inline std::string ServiceLog() {
    std::string out;
    for (hostsim::Service s : hostsim::CallServices()) {
        if (!out.empty()) out += ' ';
        out += hostsim::ShortName(s);
    }
    return out;
}

// No tracked block and no created safety handle is left alive.
inline void ExpectNothingLeaked(const std::string& what = "") {
    EXPECT_EQ(hostsim::LiveBlocks(), 0) << what << ": tracked blocks left alive";
    EXPECT_EQ(hostsim::LiveHandles(), 0) << what << ": safety handles left alive";
}
