// Entry points that need no host service work before burst.initialize: this
// program never initialises the library.
#include <gtest/gtest.h>

#include "support/boundary.h"

namespace {

TEST(Uninitialised, BlendsNeedNoService) {
    Pixel32 b = Px(200, 200, 200, 255), s = Px(100, 100, 100, 128), r{};
    // The three pointers name separate objects, so this checks the blend with a result that does
    // not alias either input.
    Api().PixelBlends_Normal(&b, &s, &r);
    // The exact mix is 200 - 100 * 128 / 255 = 149.8, and the expected 149 pins the downward
    // rounding.
    EXPECT_EQ(r, Px(149, 149, 149, 255));
    EXPECT_TRUE(hostsim::ResolverCalls().empty());
}

TEST(Uninitialised, RectangleUnionNeedsNoService) {
    IntRect target{10, 0, -5, 10};
    const IntRect other{12, 0, 1, 10};
    Api().RectUtils_Union(&target, &other);
    // The negative width is used as it stands: the right edges are 10 - 5 = 5 and 12 + 1 = 13, the
    // smaller left edge is 10, so the width is 13 - 10 = 3. Swapping the edges of the target first
    // would start the union at 5 instead.
    EXPECT_EQ(target, (IntRect{10, 0, 3, 10}));
    EXPECT_TRUE(hostsim::ResolverCalls().empty());
    EXPECT_TRUE(hostsim::Calls().empty());
}

// Every pixel blend on one pair, with its known result.
TEST(Uninitialised, EveryPixelBlendWorks) {
    const LayerblendApi& api = Api();
    const Pixel32 b = Px(100, 200, 0, 255), s = Px(200, 100, 0, 255);
    // The whole-colour modes get a pair with distinct hues. Hue and Color agree on it because blue
    // clips to 255 in both, and keeping the backdrop's luminosity of 124.5 then fixes the other
    // two equal channels at 108.
    const Pixel32 ob = Px(200, 100, 50, 255), os = Px(0, 0, 255, 255);
    const struct {
        const char* name;
        LAYERBLEND_FORM_Pixel blend;
        // References to the four pixels above, which therefore have to outlive the table.
        const Pixel32 &backdrop, &source;
        Pixel32 want;
    } cases[] = {
        {"Multiply", api.PixelBlends_Multiply, b, s, Px(78, 78, 0, 255)},
        {"Screen", api.PixelBlends_Screen, b, s, Px(222, 222, 0, 255)},
        {"Overlay", api.PixelBlends_Overlay, b, s, Px(157, 188, 0, 255)},
        {"Darken", api.PixelBlends_Darken, b, s, Px(100, 100, 0, 255)},
        {"Lighten", api.PixelBlends_Lighten, b, s, Px(200, 200, 0, 255)},
        {"ColorDodge", api.PixelBlends_ColorDodge, b, s, Px(255, 255, 0, 255)},
        {"ColorBurn", api.PixelBlends_ColorBurn, b, s, Px(58, 115, 0, 255)},
        {"HardLight", api.PixelBlends_HardLight, b, s, Px(188, 157, 0, 255)},
        {"SoftLight", api.PixelBlends_SoftLight, b, s, Px(134, 191, 0, 255)},
        {"Difference", api.PixelBlends_Difference, b, s, Px(100, 100, 0, 255)},
        {"Exclusion", api.PixelBlends_Exclusion, b, s, Px(144, 144, 0, 255)},
        {"Hue", api.PixelBlends_Hue, ob, os, Px(108, 108, 255, 255)},
        {"Saturation", api.PixelBlends_Saturation, ob, os, Px(251, 84, 0, 255)},
        {"Color", api.PixelBlends_Color, ob, os, Px(108, 108, 255, 255)},
        {"Luminosity", api.PixelBlends_Luminosity, ob, os, Px(56, 19, 0, 255)},
        {"Addition", api.PixelBlends_Addition, b, s, Px(255, 255, 0, 255)},
        {"Subtract", api.PixelBlends_Subtract, b, s, Px(0, 100, 0, 255)},
        {"Divide", api.PixelBlends_Divide, b, s, Px(127, 255, 0, 255)},
    };
    for (const auto& c : cases) {
        // Fatal, because the call below would go through a null pointer.
        ASSERT_NE(c.blend, nullptr) << c.name;
        // Cleared for each case: a blend that wrote nothing would leave alpha 0 and fail, as every
        // expected alpha is 255.
        Pixel32 have{};
        c.blend(&c.backdrop, &c.source, &have);
        EXPECT_EQ(have, c.want) << c.name << ": have " << have << ", want " << c.want;
    }
    EXPECT_TRUE(hostsim::ResolverCalls().empty());
}

TEST(Uninitialised, EveryChannelBlendAndHelperWorks) {
    const LayerblendApi& api = Api();
    const struct {
        const char* name;
        LAYERBLEND_FORM_Channel blend;
        uint32_t b, s, want;
    } channels[] = {
        {"Multiply", api.ChannelBlends_Multiply, 128, 128, 64},
        {"Screen", api.ChannelBlends_Screen, 128, 128, 192},
        {"ColorDodge", api.ChannelBlends_ColorDodge, 100, 100, 164},
        {"ColorBurn", api.ChannelBlends_ColorBurn, 100, 200, 58},
        {"HardLight", api.ChannelBlends_HardLight, 200, 100, 157},
        {"SoftLight", api.ChannelBlends_SoftLight, 200, 200, 215},
        {"Difference", api.ChannelBlends_Difference, 10, 250, 240},
        {"Exclusion", api.ChannelBlends_Exclusion, 100, 50, 110},
        {"Divide", api.ChannelBlends_Divide, 100, 200, 127},
    };
    for (const auto& c : channels) {
        ASSERT_NE(c.blend, nullptr) << c.name;
        EXPECT_EQ(c.blend(c.b, c.s), c.want) << c.name;
    }
    ASSERT_NE(api.ChannelBlends_DivideUnclamped, nullptr);
    // 255 * 255 / 1 = 65025, so the quotient comes back whole, beyond the 8-bit range.
    EXPECT_EQ(api.ChannelBlends_DivideUnclamped(255, 1), 65025u);

    EXPECT_EQ(api.ColorHelpers_Lum(1, 1, 1), 1.0f);
    // These fractions are exact in binary, so the spread 1 - 0.25 can be compared with plain
    // equality.
    EXPECT_EQ(api.ColorHelpers_Sat(0.25f, 1.0f, 0.5f), 0.75f);
    float r = 0.2f, g = 0.6f, b = 1.4f;
    api.ColorHelpers_ClipColor(&r, &g, &b);
    EXPECT_EQ(b, 1.0f);
    r = 1, g = 0, b = 0;
    api.ColorHelpers_SetLum(&r, &g, &b, 0.5f);
    EXPECT_EQ(r, 1.0f);
    // Red has luminosity 0.3, so reaching 0.5 adds 0.2 and gives (1.2, 0.2, 0.2). Clipping then
    // scales the distances from 0.5 by 0.5 / 0.7: red lands on 1 and green on 0.5 - 0.3 * 0.714 =
    // 0.2857.
    EXPECT_EQ(g, 0.28571427f);
    r = 0.2f, g = 0.5f, b = 0.8f;
    api.ColorHelpers_SetSat(&r, &g, &b, 0.3f);
    // The smallest channel goes to 0 and the largest to the requested saturation.
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(b, 0.3f);
    float x = 0.5f, y = 0.5f;
    // The values are equal, so comparing addresses shows which one a tie selects: the second
    // argument, for both helpers.
    EXPECT_EQ(api.ColorHelpers_MinRef(&x, &y), &y);
    EXPECT_EQ(api.ColorHelpers_MaxRef(&x, &y), &y);
    EXPECT_TRUE(hostsim::ResolverCalls().empty());
}

}  // namespace
