// Rectangle union and bounds through their entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/boundary.h"

namespace {

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

// Takes target by value because the entry updates its first argument in place: the copy absorbs
// the write and comes back as a value that can be compared.
IntRect Union(IntRect target, const IntRect& other) {
    Api().RectUtils_Union(&target, &other);
    return target;
}

struct UnionCase {
    const char* what;
    IntRect target, other, want;
};
// Only an edge that moves is rewritten. With {10, 0, -5, 10} and {12, 0, 1, 10} the target spans
// 5..10, so the low edge stays and x remains 10; the right end 13 passes 10, and the width becomes
// 13 - 10 = 3, counted from the stored x and not from 5.
const UnionCase kUnions[] = {
    {"overlapping", {0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 15, 15}},
    {"left and inside vertically", {0, 0, 10, 10}, {-5, 2, 3, 3}, {-5, 0, 15, 10}},
    {"other with a negative width spans 15..20", {0, 0, 10, 10}, {20, 0, -5, 4}, {0, 0, 20, 10}},
    {"right edge set from the stored x", {10, 0, -5, 10}, {12, 0, 1, 10}, {10, 0, 3, 10}},
    {"covered other changes nothing, negative width kept", {10, 0, -5, 10}, {6, 1, 2, 2}, {10, 0, -5, 10}},
    {"ties change nothing", {3, 4, 5, 6}, {3, 4, 5, 6}, {3, 4, 5, 6}},
    {"negative height normalised by the low edge", {0, 10, 4, -10}, {0, -1, 4, 1}, {0, -1, 4, 11}},
    // 32-bit wrapping, every sum and difference modulo 2^32.
    {"other's right end wraps", {kMax - 1, 0, 1, 1}, {kMax, 0, 10, 1}, {-2147483639, 0, -10, 1}},
    {"both ends wrap", {0, 0, 10, 10}, {kMin, kMin, -1, -1}, {kMin, kMin, -1, -1}},
    {"wide rectangles", {-5, 0, kMax, 1}, {100, 0, kMax, 1}, {-2147483549, 0, -105, 1}},
    {"largest sizes", {0, 0, 1, 1}, {0, 0, kMax, kMax}, {0, 0, kMax, kMax}},
};

TEST(Rects, UnionTable) {
    hostsim::Reset();
    hostsim::Load().Initialize();
    // Cleared after Initialize, so that the log checked at the end holds nothing but what the
    // unions cause.
    hostsim::ClearCalls();
    for (const UnionCase& c : kUnions) {
        EXPECT_EQ(Union(c.target, c.other), c.want) << c.what << ": " << c.target << " with " << c.other;
        // Union hands over the table row itself, so a write through it would alter both sides of a
        // comparison; a separate copy leaves c.other as the reference.
        const IntRect other = c.other;
        IntRect target = c.target;
        Api().RectUtils_Union(&target, &other);
        EXPECT_EQ(other, c.other) << c.what << ": other is only read";
    }
    EXPECT_EQ(ServiceLog(), "") << "the union needs no host service";
}

// Without negative sizes and overflow, the union is the smallest rectangle
// holding both, whichever edges move.
TEST(Rects, UnionOfPlainRectanglesIsTheirBoundingBox) {
    std::mt19937 rng(20261222);
    // Ends stay within -1000..1500, far from overflow. Length 0 is included: such a rectangle
    // still stretches the box to its position.
    std::uniform_int_distribution<int32_t> pos(-1000, 1000), len(0, 500);
    for (int n = 0; n < 20000; ++n) {
        const IntRect a{pos(rng), pos(rng), len(rng), len(rng)}, b{pos(rng), pos(rng), len(rng), len(rng)};
        const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
        const int32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
        ASSERT_EQ(Union(a, b), (IntRect{x0, y0, x1 - x0, y1 - y0})) << a << " with " << b;
    }
}

class Bounds : public BoundaryTest {};

IntRect BoundsOf(std::vector<IntRect> rects) {
    NativeArray view = hostsim::MakeView(rects.data(), int32_t(rects.size()));
    // The 77s make a result that was never written show up as a mismatch.
    IntRect out{77, 77, 77, 77};
    Api().RectUtils_Bounds(&view, &out);
    return out;
}

TEST_F(Bounds, FirstElementIsTakenUnchanged) {
    // The negative width must come back as it is, not normalised to {1, 4, 2, 5}.
    EXPECT_EQ(BoundsOf({{3, 4, -2, 5}}), (IntRect{3, 4, -2, 5}));
    EXPECT_EQ(BoundsOf({{0, 0, 1, 1}, {3, 4, 1, 1}}), (IntRect{0, 0, 4, 5}));
    EXPECT_EQ(ServiceLog(), "") << "fresh views pass every fast test";
}

// Bounds is the union of every element taken in order from element 0: the
// same as folding the union entry over the array.
TEST_F(Bounds, EqualsTheUnionFoldedInOrder) {
    std::mt19937 rng(7);
    // The full range provokes wrapping ends, while the small one, with lengths down to -20, gives
    // overlaps and negative sizes.
    std::uniform_int_distribution<int32_t> any(kMin, kMax), pos(-50, 50), len(-20, 40);
    for (int n = 0; n < 2000; ++n) {
        // One to nine elements, never none, because the fold below starts from rects[0].
        std::vector<IntRect> rects(1 + rng() % 9);
        for (IntRect& r : rects)
            r = rng() % 8 == 0 ? IntRect{any(rng), any(rng), any(rng), any(rng)}
                               : IntRect{pos(rng), pos(rng), len(rng), len(rng)};
        IntRect want = rects[0];
        for (size_t i = 1; i < rects.size(); ++i) want = Union(want, rects[i]);
        ASSERT_EQ(BoundsOf(rects), want) << "case " << n;
    }
    ExpectNothingLeaked();
}

}  // namespace
