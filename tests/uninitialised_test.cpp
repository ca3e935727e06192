// Entry points that need no host service work before burst.initialize: this
// program never initialises the library.
#include <gtest/gtest.h>

#include "support/boundary.h"

namespace {

TEST(Uninitialised, BlendsNeedNoService) {
    Pixel32 b = Px(200, 200, 200, 255), s = Px(100, 100, 100, 128), r{};
    Api().PixelBlends_Normal(&b, &s, &r);
    EXPECT_EQ(r, Px(149, 149, 149, 255));
    EXPECT_TRUE(hostsim::ResolverCalls().empty());
}

TEST(Uninitialised, RectangleUnionNeedsNoService) {
    IntRect target{10, 0, -5, 10};
    const IntRect other{12, 0, 1, 10};
    Api().RectUtils_Union(&target, &other);
    EXPECT_EQ(target, (IntRect{10, 0, 3, 10}));
    EXPECT_TRUE(hostsim::ResolverCalls().empty());
    EXPECT_TRUE(hostsim::Calls().empty());
}

}  // namespace
