// PixelBlends::Apply against the exported entry of each blend: the library's
// own dispatch, linked from its objects, and the entries of the built shared
// library, loaded as a host would.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "blend/dispatch.h"
#include "blend/nonseparable.h"
#include "loader.h"

namespace {

// The numbering as the host stores it, stated here on its own (not taken
// from the library's list) so that a shifted or swapped row shows.
struct Numbered {
    int32_t mode;
    const char* name;
    LAYERBLEND_FORM_Pixel LayerblendApi::*entry;
};
const Numbered kNumbering[] = {
    {0, "Normal", &LayerblendApi::PixelBlends_Normal},
    {1, "Multiply", &LayerblendApi::PixelBlends_Multiply},
    {2, "Screen", &LayerblendApi::PixelBlends_Screen},
    {3, "Overlay", &LayerblendApi::PixelBlends_Overlay},
    {4, "Darken", &LayerblendApi::PixelBlends_Darken},
    {5, "Lighten", &LayerblendApi::PixelBlends_Lighten},
    {6, "ColorDodge", &LayerblendApi::PixelBlends_ColorDodge},
    {7, "ColorBurn", &LayerblendApi::PixelBlends_ColorBurn},
    {8, "HardLight", &LayerblendApi::PixelBlends_HardLight},
    {9, "SoftLight", &LayerblendApi::PixelBlends_SoftLight},
    {10, "Difference", &LayerblendApi::PixelBlends_Difference},
    {11, "Exclusion", &LayerblendApi::PixelBlends_Exclusion},
    {12, "Hue", &LayerblendApi::PixelBlends_Hue},
    {13, "Saturation", &LayerblendApi::PixelBlends_Saturation},
    {14, "Color", &LayerblendApi::PixelBlends_Color},
    {15, "Luminosity", &LayerblendApi::PixelBlends_Luminosity},
    {16, "Addition", &LayerblendApi::PixelBlends_Addition},
    {17, "Subtract", &LayerblendApi::PixelBlends_Subtract},
    {18, "Divide", &LayerblendApi::PixelBlends_Divide},
    // Every other value is Normal.
    {19, "Normal", &LayerblendApi::PixelBlends_Normal},
    {-1, "Normal", &LayerblendApi::PixelBlends_Normal},
    {INT_MIN, "Normal", &LayerblendApi::PixelBlends_Normal},
    {INT_MAX, "Normal", &LayerblendApi::PixelBlends_Normal},
    {1000, "Normal", &LayerblendApi::PixelBlends_Normal},
};

layerblend::Pixel32 In(const ::Pixel32& p) { return __builtin_bit_cast(layerblend::Pixel32, p); }
::Pixel32 Out(const layerblend::Pixel32& p) { return __builtin_bit_cast(::Pixel32, p); }
uint32_t Word(const ::Pixel32& p) { return __builtin_bit_cast(uint32_t, p); }
std::string Show(const ::Pixel32& p) {
    return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
           std::to_string(p.a) + ")";
}

::Pixel32 ApplyMode(int32_t mode, const ::Pixel32& b, const ::Pixel32& s) {
    const layerblend::Pixel32 lb = In(b), ls = In(s);
    layerblend::Pixel32 r = In(::Pixel32{7, 7, 7, 7});
    layerblend::PixelBlends::Apply(mode, lb, ls, r);
    return Out(r);
}

TEST(Apply, MatchesTheEntryOfEveryModeOnRandomPixels) {
    const LayerblendApi& api = hostsim::Load().api;
    uint32_t state = 2024;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    auto byte = [&] {
        const uint32_t r = next() >> 24;
        return uint8_t(r < 32 ? 0 : r < 64 ? 255 : (next() >> 16) & 0xFF);
    };
    for (const Numbered& n : kNumbering) {
        const LAYERBLEND_FORM_Pixel entry = api.*n.entry;
        ASSERT_NE(entry, nullptr) << n.name;
        for (int i = 0; i < 5000; ++i) {
            ::Pixel32 b{byte(), byte(), byte(), byte()}, s{byte(), byte(), byte(), byte()};
            if (i % 16 == 0) b = ::Pixel32{0, 0, 0, 0};
            ::Pixel32 want{9, 9, 9, 9};
            entry(&b, &s, &want);
            const ::Pixel32 have = ApplyMode(n.mode, b, s);
            ASSERT_EQ(Word(have), Word(want)) << "mode " << n.mode << " (" << n.name << ") case " << i << ", backdrop "
                                              << Show(b) << ", source " << Show(s) << ": have " << Show(have)
                                              << ", want " << Show(want);
        }
    }
}

TEST(Apply, WorkedExamples) {
    const ::Pixel32 b{200, 100, 50, 255}, s{0, 0, 255, 128}, empty{0, 0, 0, 0}, tiny{1, 2, 4, 7};
    const struct {
        int32_t mode;
        ::Pixel32 backdrop, source, want;
    } cases[] = {
        {0, b, s, {99, 49, 152, 255}},        {19, b, s, {99, 49, 152, 255}},      {-1, b, s, {99, 49, 152, 255}},
        {INT_MIN, b, s, {99, 49, 152, 255}},  {INT_MAX, b, s, {99, 49, 152, 255}}, {1, b, s, {99, 49, 50, 255}},
        {12, b, s, {153, 104, 152, 255}},     {1, empty, tiny, tiny},              {12, empty, tiny, tiny},
        {0, empty, tiny, {0, 1, 3, 7}},
    };
    for (const auto& c : cases) {
        const ::Pixel32 have = ApplyMode(c.mode, c.backdrop, c.source);
        EXPECT_EQ(Word(have), Word(c.want)) << "mode " << c.mode << ": have " << Show(have) << ", want "
                                            << Show(c.want);
    }
}

// The public header's mode constants and the library's list agree.
TEST(Apply, PublicModeConstantsMatchTheLibrary) {
#define LAYERBLEND_MODE(value, Name, kind, channel)                                   \
    EXPECT_EQ(int32_t(layerblend::BlendMode::Name), int32_t(LAYERBLEND_##Name)) << #Name; \
    EXPECT_EQ(int32_t(layerblend::BlendMode::Name), value) << #Name;
#include "blend/modes.inc"
#undef LAYERBLEND_MODE
}

// The greys whose Color with a black backdrop, and whose Luminosity under a
// black source, blend every channel to NaN come out black through the
// dispatch too, exactly as through the entries.
TEST(Apply, NaNBlendedChannelsBecomeBlackThroughTheDispatch) {
    for (int g : {29, 45, 58, 77, 90, 116, 121, 125, 154, 180, 232, 242, 250, 251}) {
        const uint8_t v = uint8_t(g);
        const ::Pixel32 black{0, 0, 0, 255}, grey{v, v, v, 255}, black1{0, 0, 0, 1};
        EXPECT_EQ(Word(ApplyMode(14, black, grey)), Word(black)) << "Color over black, grey " << g;
        EXPECT_EQ(Word(ApplyMode(14, black1, grey)), Word(black)) << "Color over (0,0,0,1), grey " << g;
        EXPECT_EQ(Word(ApplyMode(15, grey, black)), Word(black)) << "Luminosity of black over grey " << g;
    }
}

}  // namespace
