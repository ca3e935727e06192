// Hue, Saturation, Color and Luminosity through their exported entries.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "support/boundary.h"
#include "support/modes.h"

namespace {

struct Case {
    const char* mode;
    const char* what;
    Pixel32 backdrop, source, want;
};

const Case kCases[] = {
    {"Hue", "empty backdrop copies the source", Px(0, 0, 0, 0), Px(1, 2, 4, 7), Px(1, 2, 4, 7)},
    {"Saturation", "empty backdrop copies the source", Px(0, 0, 0, 0), Px(1, 2, 4, 7), Px(1, 2, 4, 7)},
    {"Color", "empty backdrop copies the source", Px(0, 0, 0, 0), Px(1, 2, 4, 7), Px(1, 2, 4, 7)},
    {"Luminosity", "empty backdrop copies the source", Px(0, 0, 0, 0), Px(1, 2, 4, 7), Px(1, 2, 4, 7)},
    {"Hue", "nearly clear black is no empty backdrop", Px(0, 0, 0, 1), Px(10, 20, 30, 40), Px(0, 0, 0, 40)},
    {"Hue", "orange under blue", Px(200, 100, 50, 255), Px(0, 0, 255, 255), Px(108, 108, 255, 255)},
    {"Saturation", "orange under blue", Px(200, 100, 50, 255), Px(0, 0, 255, 255), Px(251, 84, 0, 255)},
    {"Color", "orange under blue", Px(200, 100, 50, 255), Px(0, 0, 255, 255), Px(108, 108, 255, 255)},
    {"Luminosity", "orange under blue", Px(200, 100, 50, 255), Px(0, 0, 255, 255), Px(56, 19, 0, 255)},
    {"Hue", "red under green", Px(255, 0, 0, 255), Px(0, 255, 0, 255), Px(0, 130, 0, 255)},
    {"Saturation", "red under green", Px(255, 0, 0, 255), Px(0, 255, 0, 255), Px(255, 0, 0, 255)},
    {"Color", "red under green", Px(255, 0, 0, 255), Px(0, 255, 0, 255), Px(0, 130, 0, 255)},
    {"Luminosity", "red under green", Px(255, 0, 0, 255), Px(0, 255, 0, 255), Px(255, 106, 106, 255)},
    {"Color", "black source takes red's luminosity", Px(255, 0, 0, 255), Px(0, 0, 0, 255), Px(76, 76, 76, 255)},
    {"Luminosity", "white given black's luminosity", Px(255, 255, 255, 255), Px(0, 0, 0, 255), Px(0, 0, 0, 255)},
    {"Color", "red lands on 124.5, a tie to even", Px(87, 119, 99, 255), Px(69, 38, 78, 255), Px(124, 94, 134, 255)},
    {"Luminosity", "three ties to even", Px(239, 205, 219, 255), Px(196, 254, 178, 255), Px(250, 216, 230, 255)},
    {"Hue", "grey source gives the backdrop's luminosity", Px(200, 100, 50, 255), Px(128, 128, 128, 255),
     Px(124, 124, 124, 255)},
    {"Saturation", "grey backdrop stays grey", Px(128, 128, 128, 255), Px(255, 0, 0, 255), Px(128, 128, 128, 255)},
    {"Hue", "half-transparent source", Px(200, 100, 50, 255), Px(0, 0, 255, 128), Px(153, 104, 152, 255)},
    {"Color", "opaque source over half-transparent backdrop", Px(200, 100, 50, 128), Px(0, 0, 255, 255),
     Px(108, 108, 255, 255)},
    {"Saturation", "both alphas 0", Px(10, 20, 30, 0), Px(40, 50, 60, 0), Px(0, 0, 0, 0)},
};

TEST(NonSeparable, WorkedExamples) {
    for (const Case& c : kCases) {
        Pixel32 have = Px(7, 7, 7, 7);
        ModeNamed(c.mode).pixel(&c.backdrop, &c.source, &have);
        EXPECT_EQ(have, c.want) << c.mode << ", " << c.what << ": backdrop " << c.backdrop << ", source " << c.source
                                << ": have " << have << ", want " << c.want;
    }
}

// The blended colour replaces the source colour whatever the alphas: each
// blend equals source-over of its opaque result's colour with the source's
// alpha, for any non-empty backdrop.
TEST(NonSeparable, AnyAlphaIsSourceOverOfTheOpaqueBlend) {
    uint32_t state = 12;
    auto byte = [&] {
        state = state * 1664525u + 1013904223u;
        const uint32_t r = state >> 24;
        return r < 24 ? 0 : r < 48 ? 255 : int((state >> 8) & 0xFF);
    };
    for (const ModeEntry& m : Modes()) {
        if (m.kind != ModeKind::NonSeparable) continue;
        for (int i = 0; i < 20000; ++i) {
            const Pixel32 b = Px(byte(), byte(), byte(), byte()), s = Px(byte(), byte(), byte(), byte());
            if (Word(b) == 0) continue;
            const Pixel32 ob = Px(b.r, b.g, b.b, 255), os = Px(s.r, s.g, s.b, 255);
            Pixel32 opaque{}, have{}, want{};
            m.pixel(&ob, &os, &opaque);
            ASSERT_EQ(opaque.a, 255) << m.name;
            const Pixel32 blended = Px(opaque.r, opaque.g, opaque.b, s.a);
            m.pixel(&b, &s, &have);
            Api().PixelBlends_Normal(&b, &blended, &want);
            ASSERT_EQ(have, want) << m.name << " backdrop " << b << ", source " << s << ": have " << have << ", want "
                                  << want;
        }
    }
}

// Every opaque pair of a grid: the blended colour keeps the luminosity it
// was given (within rounding) and a grey stays grey where it must.
TEST(NonSeparable, OpaqueGridKeepsTheGivenLuminosity) {
    const int levels[] = {0, 1, 29, 100, 128, 254, 255};
    auto lum = [](const Pixel32& p) { return 0.3 * p.r + 0.59 * p.g + 0.11 * p.b; };
    for (int r1 : levels)
        for (int g1 : levels)
            for (int b1 : levels)
                for (int r2 : levels)
                    for (int g2 : levels)
                        for (int b2 : levels) {
                            const Pixel32 b = Px(r1, g1, b1, 255), s = Px(r2, g2, b2, 255);
                            for (const char* name : {"Hue", "Saturation", "Color", "Luminosity"}) {
                                Pixel32 have{};
                                ModeNamed(name).pixel(&b, &s, &have);
                                const double want = std::string(name) == "Luminosity" ? lum(s) : lum(b);
                                ASSERT_NEAR(lum(have), want, 1.0) << name << " " << b << ", " << s << ": have " << have;
                                if (std::string(name) == "Color" || std::string(name) == "Luminosity") continue;
                                // A grey saturation source or grey backdrop gives a grey.
                                const Pixel32& satFrom = std::string(name) == "Hue" ? b : s;
                                const bool greySat = satFrom.r == satFrom.g && satFrom.g == satFrom.b;
                                if (greySat) {
                                    ASSERT_TRUE(have.r == have.g && have.g == have.b)
                                        << name << " " << b << ", " << s << ": have " << have;
                                }
                            }
                        }
}

// The levels at which a grey's Lum rounds one unit in the last place above
// its own value: SetLum to 0 then leaves three equal negative channels, and
// ClipColor divides 0 by 0.
const int kNaNGreys[] = {29, 45, 58, 77, 90, 116, 121, 125, 154, 180, 232, 242, 250, 251};

TEST(NonSeparable, TheGreysWhoseLumRoundsAboveThemselvesAreExactlyTheFourteen) {
    std::set<int> found;
    for (int g = 0; g < 256; ++g) {
        const float v = float(g) / 255.0f;
        if (Api().ColorHelpers_Lum(v, v, v) > v) found.insert(g);
        // Those greys set to black's luminosity become NaN in every channel.
        float r = v, gg = v, b = v;
        Api().ColorHelpers_SetLum(&r, &gg, &b, 0.0f);
        EXPECT_EQ(std::isnan(r) && std::isnan(gg) && std::isnan(b), found.count(g) == 1) << "grey " << g;
    }
    EXPECT_EQ(found, std::set<int>(std::begin(kNaNGreys), std::end(kNaNGreys)));
}

// Color with a black, non-empty backdrop and Luminosity of such a grey
// under a black source blend every channel to NaN; the library converts a
// NaN channel to 0, which is also the right colour (the grey given black's
// luminosity). The results are those of a black blended colour.
TEST(NonSeparable, NaNBlendedChannelsBecomeBlack) {
    for (int g : kNaNGreys) {
        for (int alpha : {255, 128, 1}) {
            const Pixel32 black = Px(0, 0, 0, alpha), grey = Px(g, g, g, alpha);
            const Pixel32 blackSource = Px(0, 0, 0, 255), greySource = Px(g, g, g, 255);
            Pixel32 have = Px(7, 7, 7, 7), want{};
            Api().PixelBlends_Color(&black, &greySource, &have);
            const Pixel32 blackOver = Px(0, 0, 0, 255);
            Api().PixelBlends_Normal(&black, &blackOver, &want);
            EXPECT_EQ(have, want) << "Color, backdrop " << black << ", source " << greySource << ": have " << have
                                  << ", want " << want;
            Api().PixelBlends_Luminosity(&grey, &blackSource, &have);
            EXPECT_EQ(have, Px(0, 0, 0, 255)) << "Luminosity, backdrop " << grey << ", source " << blackSource
                                              << ": have " << have;
            const Pixel32 halfBlack = Px(0, 0, 0, 128);
            Api().PixelBlends_Luminosity(&grey, &halfBlack, &have);
            Api().PixelBlends_Normal(&grey, &halfBlack, &want);
            EXPECT_EQ(have, want) << "Luminosity, backdrop " << grey << ", source " << halfBlack << ": have " << have
                                  << ", want " << want;
        }
    }
}

}  // namespace
