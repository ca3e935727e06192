// Initialisation through the exported burst.initialize family.
#include <gtest/gtest.h>

#include <vector>

#include "support/boundary.h"

namespace {

// Checks which host services the library looks up when it is initialised, and in what order. The
// list built here, in index order, is the sequence each initialiser's lookups are compared with.
// The tests reset the host's log before the calls they measure, and the last one initialises the
// library again when it is done.
std::vector<std::string> ServiceNamesInOrder() {
    std::vector<std::string> names;
    for (int i = 0; i < hostsim::kServiceCount; ++i) names.emplace_back(hostsim::ServiceName(hostsim::Service(i)));
    return names;
}

TEST(Initialisation, AsksForEveryServiceOncePerInitialiserInOrder) {
    hostsim::Reset();
    hostsim::Load().Initialize();
    const std::vector<std::string> calls = hostsim::ResolverCalls();
    ASSERT_EQ(calls.size(), 546u);  // 42 externals initialisers x 13 services
    const std::vector<std::string> names = ServiceNamesInOrder();
    // The order restarts every 13 calls: call 13 must be the first name again, and call 545 (41 *
    // 13 + 12) the last.
    for (size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i], names[i % 13]) << "resolver call " << i;
    EXPECT_TRUE(hostsim::Calls().empty()) << "initialisation calls no service";
}

TEST(Initialisation, EveryExternalsInitialiserResolvesTheWholeTable) {
    const hostsim::Library& lib = hostsim::Load();
    int seen = 0;
#define CHECK_ONE(hash, group, op, form)                                                         \
    {                                                                                            \
        auto init = reinterpret_cast<void (*)(LayerblendResolver)>(                             \
            lib.Symbol("burst.initialize.externals." #hash));                                   \
        ASSERT_NE(init, nullptr) << #hash;                                                       \
        hostsim::Reset();                                                                        \
        init(&hostsim::Resolve);                                                                 \
        EXPECT_EQ(hostsim::ResolverCalls(), ServiceNamesInOrder()) << #hash;                     \
        auto statics = reinterpret_cast<void (*)()>(lib.Symbol("burst.initialize.statics." #hash)); \
        ASSERT_NE(statics, nullptr) << #hash;                                                    \
        statics();                                                                               \
        ++seen;                                                                                  \
    }
    // Expands the block above once per exported entry, building both symbol names from its hash.
    LAYERBLEND_EXPORT_TABLE(CHECK_ONE)
#undef CHECK_ONE
    EXPECT_EQ(seen, 42);
    // Each pass resets the log, so this one holds only the last entry's 13 lookups; one made by
    // its statics call would lengthen it.
    EXPECT_TRUE(hostsim::ResolverCalls().size() == 13u) << "statics initialisers resolve nothing";
}

TEST(Initialisation, AResolverAnsweringNullForEverythingIsStoredWithoutComplaint) {
    hostsim::Reset();
    for (int i = 0; i < hostsim::kServiceCount; ++i) hostsim::OverrideService(hostsim::ServiceName(hostsim::Service(i)), nullptr);
    hostsim::Load().Initialize();
    EXPECT_EQ(hostsim::ResolverCalls().size(), 546u);
    // Entries that need no service still work with an empty table.
    Pixel32 b = Px(1, 2, 4, 7), s = Px(9, 9, 9, 0), r{};
    Api().PixelBlends_Normal(&b, &s, &r);
    EXPECT_EQ(r, Px(0, 1, 3, 7));
    // The library has stored nulls by now. Initialising again after the reset keeps them from
    // reaching tests that run later in the process.
    hostsim::Reset();
    hostsim::Load().Initialize();
}

}  // namespace
