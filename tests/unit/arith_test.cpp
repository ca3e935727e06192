// The channel arithmetic and the lane-generic formulas, on the library's
// own objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/lanes.h"

// A vector lane type brings its own overloads, declared before the formulas
// so that their unqualified calls find them.
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef float F32x4 __attribute__((vector_size(16)));
namespace layerblend {
// Each lane takes the scalar square root, which keeps the results bit-identical to the scalar
// lane, as the soft light test demands. Built-in vector types belong to no namespace, so
// argument-dependent lookup could not find an overload declared after the formulas.
inline F32x4 Sqrt(F32x4 v) {
    return F32x4{__builtin_sqrtf(v[0]), __builtin_sqrtf(v[1]), __builtin_sqrtf(v[2]), __builtin_sqrtf(v[3])};
}
}  // namespace layerblend

#include "blend/channel_formulas.h"
#include "core/arith.h"

namespace {

using namespace layerblend;

TEST(Arith, Mul8AndDiv8Examples) {
    const struct {
        // The product is divided by 255 and rounded to nearest: 127 / 255 is just under a half and
        // gives 0, 128 / 255 is just over and gives 1.
        uint32_t a, b, want;
    } mul[] = {{255, 255, 255}, {128, 128, 64}, {100, 200, 78}, {1, 127, 0}, {1, 128, 1}, {255, 254, 254}};
    for (const auto& c : mul)
        EXPECT_EQ(Mul8(c.a, c.b), c.want) << "Mul8(" << c.a << ", " << c.b << ")";
    EXPECT_EQ(2 * Mul8(255, 255), 510u);
    const struct {
        // Div8 is x * 255 / y rounded down, so 100 over 200 gives 127 from 127.5. It does not
        // clamp (200 over 100 gives 510), and a zero divisor yields 0.
        uint32_t x, y, want;
    } div[] = {{1, 255, 1}, {254, 255, 254}, {100, 200, 127}, {200, 100, 510}, {7, 0, 0}};
    for (const auto& c : div)
        EXPECT_EQ(Div8(c.x, c.y), c.want) << "Div8(" << c.x << ", " << c.y << ")";
}

// The doubled form Mul8(a, 2b) for b <= 127 is the single rounding of
// 2ab/255 for every pair.
TEST(Arith, Mul8IsTheRoundedQuotientIncludingTheDoubledForm) {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) {
            // Adding 255 before dividing by 510 rounds ab / 255 to nearest in integers. A tie
            // cannot occur, since 2ab is even and an odd multiple of 255 is odd.
            ASSERT_EQ(Mul8(a, b), (2 * a * b + 255) / 510) << "Mul8(" << a << ", " << b << ")";
            if (b <= 127) ASSERT_EQ(Mul8(a, 2 * b), (4 * a * b + 255) / 510) << "Mul8(" << a << ", 2*" << b << ")";
        }
    }
}

TEST(Arith, UnitValueDividesBy255) {
    float three = ToUnit(3);
    uint32_t bits;
    std::memcpy(&bits, &three, 4);
    // Compared as bits because the last one matters: the correctly rounded quotient ends in C1,
    // while multiplying 3 by the float nearest to 1/255 would end in C2.
    EXPECT_EQ(bits, 0x3C40C0C1u);
}

float FromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

TEST(Arith, RoundHalfEvenLow8) {
    const struct {
        float v;
        // The result is the low byte of the rounded integer, not a clamp: -1.5 rounds to -2 and
        // gives 0xFE, 257.5 rounds to 258 and gives 2. NaN of either sign gives 0, and the
        // infinities give 0xFF and 0.
        uint32_t want;
    } cases[] = {
        {124.5f, 124},   {250.5f, 250},   {125.5f, 126},  {0.5f, 0},     {1.5f, 2},         {254.49998f, 254},
        {255.00003f, 255}, {-0.00002f, 0}, {-0.5f, 0},     {-1.5f, 0xFE}, {-2.5f, 0xFE},     {256.0f, 0},
        {257.5f, 2},     {8388609.0f, 1}, {1e9f, 0x00},
        {FromBits(0x7FC00000u), 0},       {FromBits(0xFFC00000u), 0}, {FromBits(0x7F800001u), 0},
        {INFINITY, 0xFF}, {-INFINITY, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEvenLow8(c.v), c.want) << "RoundHalfEvenLow8(" << c.v << ")";
}

TEST(Arith, RoundHalfEvenLow8MatchesTheLibraryRintOnEveryHalfStep) {
    for (int i = -1024; i <= 1024; ++i) {
        const float v = float(i) / 4.0f;
        // nearbyint follows the current rounding mode, by default half to even. The cast goes
        // through int32_t because converting a negative float straight to unsigned is undefined.
        const uint32_t want = uint32_t(int32_t(std::nearbyint(v))) & 0xFFu;
        ASSERT_EQ(RoundHalfEvenLow8(v), want) << "v = " << v;
    }
}

// The formulas are written once for any lane type: instantiated on a
// four-lane compiler vector they give, lane by lane, the scalar results for
// every pair. (The vector path of the library will reuse exactly these.)
template <U32x4 (*Vector)(U32x4, U32x4), uint32_t (*Scalar)(uint32_t, uint32_t)>
void ExpectLanesMatchScalar(const char* name) {
    for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t s = 0; s < 256; s += 4) {
            // One backdrop meets four consecutive sources, so 64 vectors cover all 256 sources for
            // each backdrop.
            const U32x4 bv = {b, b, b, b}, sv = {s, s + 1, s + 2, s + 3};
            const U32x4 have = Vector(bv, sv);
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_EQ(have[lane], Scalar(b, s + lane)) << name << "(" << b << ", " << s + lane << ")";
        }
    }
}

TEST(ChannelFormulas, VectorLanesMatchTheScalarLaneForEveryPair) {
// Naming the lane type explicitly picks the two instantiations of one formula to compare.
#define CHECK_LANES(Name) \
    ExpectLanesMatchScalar<&ChannelFormulas::Name<U32x4>, &ChannelFormulas::Name<uint32_t>>(#Name)
    CHECK_LANES(Multiply);
    CHECK_LANES(Screen);
    CHECK_LANES(Overlay);
    CHECK_LANES(Darken);
    CHECK_LANES(Lighten);
    CHECK_LANES(ColorDodge);
    CHECK_LANES(ColorBurn);
    CHECK_LANES(HardLight);
    CHECK_LANES(Difference);
    CHECK_LANES(Exclusion);
    CHECK_LANES(Addition);
    CHECK_LANES(Subtract);
    // For each backdrop the first vector holds sources 0, 1, 2 and 3, so a zero divisor shares a
    // vector with ordinary ones and must not disturb them.
    CHECK_LANES(Divide);
    CHECK_LANES(DivideUnclamped);
#undef CHECK_LANES
}

// Soft light is checked apart from the list above because this curve works on unit floats rather
// than on integer channels.
TEST(ChannelFormulas, SoftLightCurveOnVectorLanesMatchesTheScalarLane) {
    for (int b = 0; b < 256; ++b) {
        for (int s = 0; s < 256; s += 4) {
            const float cb = ToUnit(uint32_t(b));
            const F32x4 cbv = {cb, cb, cb, cb};
            const F32x4 csv = {ToUnit(uint32_t(s)), ToUnit(uint32_t(s + 1)), ToUnit(uint32_t(s + 2)),
                               ToUnit(uint32_t(s + 3))};
            const F32x4 have = ChannelFormulas::SoftLightUnit(cbv, csv);
            for (int lane = 0; lane < 4; ++lane) {
                const float want = ChannelFormulas::SoftLightUnit(cb, csv[lane]), lane_have = have[lane];
                // Comparing bytes is stricter than ==, which would accept 0 and -0 as equal.
                ASSERT_EQ(std::memcmp(&lane_have, &want, 4), 0) << "SoftLight(" << b << ", " << s + lane << ")";
            }
        }
    }
}

}  // namespace

