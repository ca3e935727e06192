// Source-over (Normal) through its exported entry point.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "support/boundary.h"

namespace {

struct Case {
    const char* what;
    Pixel32 backdrop, source, want;
};

const Case kCases[] = {
    {"opaque source wins", Px(9, 99, 199, 17), Px(200, 100, 50, 255), Px(200, 100, 50, 255)},
    {"no empty-backdrop rule", Px(0, 0, 0, 0), Px(1, 2, 4, 7), Px(0, 1, 3, 7)},
    {"no empty-backdrop rule, brighter", Px(0, 0, 0, 0), Px(30, 31, 32, 7), Px(29, 30, 31, 7)},
    {"both alphas 0", Px(10, 20, 30, 0), Px(40, 50, 60, 0), Px(0, 0, 0, 0)},
    {"transparent source lowers by one", Px(1, 2, 4, 7), Px(9, 9, 9, 0), Px(0, 1, 3, 7)},
    {"saturates at 255 (v is 256)", Px(255, 255, 255, 128), Px(255, 255, 255, 128), Px(255, 255, 255, 191)},
    {"opaque backdrop, alpha 254", Px(255, 255, 255, 255), Px(255, 255, 255, 65), Px(255, 255, 255, 254)},
    {"white over white", Px(255, 255, 255, 100), Px(255, 255, 255, 100), Px(255, 255, 255, 160)},
    {"lifted above both inputs", Px(250, 250, 250, 100), Px(250, 250, 250, 100), Px(251, 251, 251, 160)},
    {"half over opaque", Px(200, 200, 200, 255), Px(100, 100, 100, 128), Px(149, 149, 149, 255)},
};

TEST(Normal, EdgeCases) {
    for (const Case& c : kCases) {
        Pixel32 r = Px(77, 77, 77, 77);
        Api().PixelBlends_Normal(&c.backdrop, &c.source, &r);
        EXPECT_EQ(r, c.want) << c.what << ": backdrop " << c.backdrop << ", source " << c.source;
    }
}

// With an opaque backdrop, exactly these source alphas leave alpha 254:
// (1 - Sa/255) * 255 + Sa rounds to 254.99998 in single precision.
TEST(Normal, OpaqueBackdropAlphaDropsOnlyForTheOddAlphasFrom65To125) {
    std::set<int> dropped;
    for (int sa = 0; sa < 256; ++sa) {
        Pixel32 b = Px(10, 20, 30, 255), s = Px(40, 50, 60, sa), r{};
        Api().PixelBlends_Normal(&b, &s, &r);
        if (r.a != 255) {
            EXPECT_EQ(r.a, 254) << "Sa " << sa;
            dropped.insert(sa);
        }
    }
    std::set<int> want;
    for (int sa = 65; sa <= 125; sa += 2) want.insert(sa);
    EXPECT_EQ(dropped, want);
}

// Every pair of alphas, over a grid of colours: exact where the arithmetic
// is exact, within one unit of the real-valued source-over elsewhere, and
// folded into a digest that pins every byte.
TEST(Normal, EveryPairOfAlphas) {
    const int levels[] = {0, 1, 2, 127, 128, 200, 254, 255};
    Digest digest;
    for (int sa = 0; sa < 256; ++sa) {
        for (int ba = 0; ba < 256; ++ba) {
            for (int x : levels) {
                for (int cb : levels) {
                    const Pixel32 b = Px(cb, 255 - cb, cb / 2, ba), s = Px(x, x / 3, 255 - x, sa);
                    Pixel32 r{};
                    Api().PixelBlends_Normal(&b, &s, &r);
                    digest.Add(Word(r));

                    const double realAlpha = sa + ba * (255.0 - sa) / 255.0;
                    ASSERT_LE(r.a, realAlpha + 1e-3) << b << " under " << s;
                    ASSERT_GE(r.a, std::floor(realAlpha) - 1) << b << " under " << s;
                    if (sa == 255) ASSERT_EQ(r, Px(s.r, s.g, s.b, 255)) << b << " under " << s;
                    if (sa == 0 && ba == 0) ASSERT_EQ(Word(r), 0u) << b << " under " << s;
                    if (r.a == 0) continue;
                    const uint8_t sc[3] = {s.r, s.g, s.b}, bc[3] = {b.r, b.g, b.b}, rc[3] = {r.r, r.g, r.b};
                    for (int c = 0; c < 3; ++c) {
                        const double v = 255.0 / r.a * (sa / 255.0 * sc[c] + (255.0 - sa) * ba / (255.0 * 255.0) * bc[c]);
                        // Truncation loses up to one unit; float rounding a hair more.
                        ASSERT_NEAR(rc[c], std::fmin(v, 255.0), 1.0 + 1e-6) << "channel " << c << " of " << b << " under " << s;
                    }
                }
            }
        }
    }
    EXPECT_EQ(digest.value, 0xdbd379bb5f85ed62ull) << std::hex << "digest 0x" << digest.value;
}

// The result is written before the inputs are all read: an aliased call
// follows the written order exactly.
TEST(Normal, ResultAliasingTheBackdropFollowsTheWriteOrder) {
    Pixel32 bs = Px(200, 100, 50, 255);
    const Pixel32 s = Px(0, 0, 255, 128);
    Api().PixelBlends_Normal(&bs, &s, &bs);
    // After (0,0,0,255) is written, the backdrop reads as black with alpha
    // 255 for every channel.
    Pixel32 black = Px(0, 0, 0, 255), want{};
    Api().PixelBlends_Normal(&black, &s, &want);
    EXPECT_EQ(bs, want);
}

}  // namespace
