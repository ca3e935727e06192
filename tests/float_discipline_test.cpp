// Canaries for float discipline: inputs whose results change by one unit when
// a multiply and the add after it are fused into one multiply-add, as
// compilers do by default on Arm64 (and on x86-64 with FMA enabled). Native
// x86-64 code without FMA never fuses, so these bite in the aarch64 runs and
// guard the -ffp-contract=off of every build.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/boundary.h"

namespace {

// The test code computes expected values too, so it must round like the
// library: (1 + 2^-12)^2 - 1 is 2^-11 rounded, but 2^-11 + 2^-24 fused.
TEST(FloatDiscipline, TestCodeRoundsTheProductBeforeTheSum) {
    volatile float x = 1.0f + 0x1p-12f;
    const float y = x * x + -1.0f;
    EXPECT_EQ(FloatBits(y), 0x3A000000u) << "this build fuses multiply and add";
}

// Source-over forms v = scale * (alphaS*X + wb*Cb) from two rounded
// products. For these inputs fusing either product into the sum moves the
// colour by one (the value fused is given for each).
struct OverCase {
    int sa, ba, x, cb;
    int colour, alpha;  // rounded step by step
    int fused;          // either product fused into the sum
};
const OverCase kOverCases[] = {
    {1, 3, 130, 85, 127, 3, 128},
    {170, 255, 17, 140, 58, 255, 57},
    {128, 51, 148, 230, 161, 153, 162},
    {1, 5, 96, 51, 70, 5, 69},
};

TEST(FloatDiscipline, SourceOverRoundsBothProductsBeforeTheirSum) {
    for (const OverCase& c : kOverCases) {
        const Pixel32 b = Px(c.cb, c.cb, c.cb, c.ba), s = Px(c.x, c.x, c.x, c.sa);
        Pixel32 r{};
        Api().PixelBlends_Normal(&b, &s, &r);
        EXPECT_EQ(r, Px(c.colour, c.colour, c.colour, c.alpha))
            << "source " << s << " over " << b << (r.r == c.fused ? ": a fused multiply-add" : "");
    }
}

// Lum = (r*0.3 + g*0.59) + b*0.11 rounds each of its three products; on the
// unit values of channels 1, 2, 3 every fused variant gives another float
// (0x3BE896AB or 0x3BE896AC).
TEST(FloatDiscipline, LumRoundsEachProductBeforeTheSums) {
    const LAYERBLEND_FORM_Rgb lum = Api().ColorHelpers_Lum;
    ASSERT_NE(lum, nullptr);
    EXPECT_EQ(FloatBits(lum(1.0f / 255.0f, 2.0f / 255.0f, 3.0f / 255.0f)), 0x3BE896AAu);
}

}  // namespace
