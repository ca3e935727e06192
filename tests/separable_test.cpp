// The separable modes through their exported channel and pixel entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "support/boundary.h"
#include "support/modes.h"

namespace {

// ---- Channel entries: the worked examples ----------------------------------

struct ChannelCase {
    const char* mode;
    // Backdrop first, then source, both 0..255; swapping them changes the result of modes such as
    // HardLight and Divide.
    int b, s, want;
};

// Many rows sit on either side of a branch or clamp. HardLight changes form between s = 127 and
// 128: 100 * 254 / 255 rounds to 100, then 100 + 1 - 100 / 255 rounds to 101. ColorBurn(100, 155)
// reaches 255 * 155 / 155 = 255 and gives 0, while s = 156 gives 255 - 253 = 2. SoftLight changes
// curve between b = 63 and 64, around a quarter of 255.
const ChannelCase kChannelCases[] = {
    {"Multiply", 128, 128, 64},   {"Multiply", 255, 37, 37},    {"Screen", 128, 128, 192},
    {"Screen", 255, 37, 255},     {"Screen", 0, 37, 37},        {"HardLight", 200, 100, 157},
    {"HardLight", 100, 127, 100}, {"HardLight", 100, 128, 101}, {"HardLight", 100, 200, 188},
    {"HardLight", 0, 255, 255},   {"HardLight", 255, 0, 0},     {"ColorDodge", 0, 255, 0},
    {"ColorDodge", 1, 255, 255},  {"ColorDodge", 100, 100, 164}, {"ColorDodge", 154, 100, 253},
    {"ColorDodge", 155, 100, 255}, {"ColorBurn", 255, 0, 255},  {"ColorBurn", 254, 0, 0},
    {"ColorBurn", 100, 155, 0},   {"ColorBurn", 100, 156, 2},   {"ColorBurn", 100, 200, 58},
    {"ColorBurn", 0, 255, 0},     {"SoftLight", 63, 200, 99},   {"SoftLight", 64, 200, 100},
    {"SoftLight", 128, 127, 128}, {"SoftLight", 128, 128, 128}, {"SoftLight", 128, 0, 64},
    {"SoftLight", 128, 255, 181}, {"SoftLight", 200, 200, 215}, {"SoftLight", 10, 250, 35},
    {"SoftLight", 0, 255, 0},     {"SoftLight", 255, 0, 255},   {"Difference", 10, 250, 240},
    {"Exclusion", 128, 128, 128}, {"Exclusion", 255, 255, 0},   {"Exclusion", 255, 0, 255},
    {"Exclusion", 100, 50, 110},  {"Divide", 0, 0, 0},          {"Divide", 5, 0, 255},
    {"Divide", 100, 200, 127},    {"Divide", 199, 200, 253},    {"Divide", 200, 200, 255},
};

TEST(ChannelBlends, WorkedExamples) {
    for (const ChannelCase& c : kChannelCases) {
        // The channel pointer is null for a mode without a channel entry, so a row may name only
        // modes that have one.
        const int have = ModeNamed(c.mode).channel(uint32_t(c.b), uint32_t(c.s));
        EXPECT_EQ(have, c.want) << c.mode << "(" << c.b << ", " << c.s << "): have " << have << ", want " << c.want;
    }
}

TEST(ChannelBlends, DivideUnclampedReturnsTheWholeQuotient) {
    // Results may exceed a byte: 255 * 200 / 100 = 510, and 255 over 1 gives 65025. A zero source
    // yields 0 here, whereas the clamped Divide(5, 0) yields 255.
    const struct {
        uint32_t b, s, want;
    } cases[] = {{100, 200, 127}, {255, 255, 255}, {200, 100, 510}, {255, 1, 65025}, {7, 0, 0}};
    for (const auto& c : cases) {
        const uint32_t have = Api().ChannelBlends_DivideUnclamped(c.b, c.s);
        EXPECT_EQ(have, c.want) << "DivideUnclamped(" << c.b << ", " << c.s << "): have " << have << ", want "
                                << c.want;
    }
}

// A host may pass a 32-bit register whose upper bits are not cleared; only
// the low 8 bits of each argument count.
TEST(ChannelBlends, OnlyTheLowEightBitsOfEachArgumentCount) {
    std::mt19937 rng(4);
    for (const ModeEntry& m : Modes()) {
        if (!m.channel) continue;
        for (int i = 0; i < 2000; ++i) {
            // Full 32-bit words, so the upper 24 bits are nearly always set; 0x12345680, for
            // example, must act as 0x80.
            const uint32_t b = rng(), s = rng();
            const int have = m.channel(b, s), want = m.channel(b & 0xFFu, s & 0xFFu);
            ASSERT_EQ(have, want) << m.name << "(0x" << std::hex << b << ", 0x" << s << "): have " << std::dec
                                  << have << ", want " << want;
        }
    }
    // DivideUnclamped is no blend mode and so is not in Modes(); it needs a loop of its own.
    for (int i = 0; i < 2000; ++i) {
        const uint32_t b = rng(), s = rng();
        ASSERT_EQ(Api().ChannelBlends_DivideUnclamped(b, s), Api().ChannelBlends_DivideUnclamped(b & 0xFFu, s & 0xFFu))
            << std::hex << "DivideUnclamped(0x" << b << ", 0x" << s << ")";
    }
}

// ---- Every pair against the real-valued formulas ---------------------------

// Each mode's formula on real numbers, in channel units 0..255. The integer
// forms round or truncate once, so they stay within one unit of these; a
// wrong branch, guard or operand order lands far outside.
double SoftLightReal(double cb, double cs) {
    // The two pieces of the curve meet at cb = 0.25, where both give 0.5, so the choice at the
    // boundary does not matter.
    const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    // Both halves give cb at cs = 0.5. At cs = 1 the upper one gives d itself: for b = 128 that is
    // 255 * sqrt(128 / 255), about 180.7, matching the 181 in the worked examples.
    return cs <= 0.5 ? cb - (1 - 2 * cs) * cb * (1 - cb) : cb + (2 * cs - 1) * (d - cb);
}
double HardLightReal(double b, double s) {
    // The lower half multiplies by 2s, the upper half screens with 2s - 255. For b = 100, s = 200:
    // 100 + 145 - 100 * 145 / 255 is about 188.1.
    return s <= 127 ? b * 2 * s / 255 : b + (2 * s - 255) - b * (2 * s - 255) / 255;
}

// Keys must match the mode names exactly, since the tests look them up with at(), which throws on
// a missing one. The order of the guards matters where two apply: ColorDodge(0, 255) is 0,
// ColorBurn(255, 0) is 255 and Divide(0, 0) is 0, because the backdrop is tested first.
const std::map<std::string, std::function<double(double, double)>> kReal = {
    {"Multiply", [](double b, double s) { return b * s / 255; }},
    {"Screen", [](double b, double s) { return b + s - b * s / 255; }},
    {"Overlay", [](double b, double s) { return HardLightReal(s, b); }},
    {"Darken", [](double b, double s) { return std::fmin(b, s); }},
    {"Lighten", [](double b, double s) { return std::fmax(b, s); }},
    {"ColorDodge", [](double b, double s) { return b == 0 ? 0 : s == 255 ? 255 : std::fmin(255, 255 * b / (255 - s)); }},
    {"ColorBurn",
     [](double b, double s) { return b == 255 ? 255 : s == 0 ? 0 : 255 - std::fmin(255, 255 * (255 - b) / s); }},
    {"HardLight", HardLightReal},
    {"SoftLight", [](double b, double s) { return 255 * SoftLightReal(b / 255, s / 255); }},
    {"Difference", [](double b, double s) { return std::fabs(b - s); }},
    {"Exclusion", [](double b, double s) { return b + s - 2 * b * s / 255; }},
    {"Addition", [](double b, double s) { return std::fmin(255, b + s); }},
    {"Subtract", [](double b, double s) { return std::fmax(0, b - s); }},
    {"Divide", [](double b, double s) { return b == 0 ? 0 : s == 0 ? 255 : std::fmin(255, 255 * b / s); }},
};

// The blended channel of a pixel blend, read through opaque pixels: an
// opaque source leaves exactly the blended colour. Three pairs per call.
struct PixelChannels {
    explicit PixelChannels(LAYERBLEND_FORM_Pixel blend) {
        for (int b = 0; b < 256; ++b) {
            for (int s = 0; s < 256; s += 3) {
                // Red, green and blue carry three neighbouring source values, which works only
                // while each output channel depends on the same input channel alone; a
                // non-separable mode cannot be read this way. The clamp matters only at s = 255,
                // where 256 and 257 would wrap in a byte.
                const Pixel32 backdrop = Px(b, b, b, 255), source = Px(s, std::min(s + 1, 255), std::min(s + 2, 255), 255);
                Pixel32 r{};
                blend(&backdrop, &source, &r);
                value[b][s] = r.r;
                // The last step is s = 255, whose green and blue lie beyond the table; without
                // these guards they would be written past the end of the row.
                if (s + 1 < 256) value[b][s + 1] = r.g;
                if (s + 2 < 256) value[b][s + 2] = r.b;
                // Keeps the lowest alpha of all calls, so a single result that is not opaque shows
                // up in one comparison.
                alpha = std::min<int>(alpha, r.a);
            }
        }
    }
    // Not initialised here; the constructor fills every cell. The table takes 256 KB with 4-byte
    // ints, which is why the tests create the object on the heap.
    int value[256][256];
    int alpha = 255;
};

TEST(ChannelBlends, EveryPairWithinOneUnitOfTheRealFormula) {
    for (const ModeEntry& m : Modes()) {
        if (!m.channel) continue;
        const auto& real = kReal.at(m.name);
        for (int b = 0; b < 256; ++b) {
            for (int s = 0; s < 256; ++s) {
                const int have = m.channel(uint32_t(b), uint32_t(s));
                const double want = real(b, s);
                // One unit leaves room for rounding and for truncation alike: Divide(100, 200) is
                // 127.5 in real numbers and 127 from the entry.
                ASSERT_LE(std::fabs(have - want), 1.0) << m.name << "(" << b << ", " << s << "): have " << have
                                                       << ", want " << want << " within 1";
            }
        }
    }
}

TEST(PixelBlends, EverySeparablePairWithinOneUnitOfTheRealFormula) {
    for (const ModeEntry& m : Modes()) {
        // Selects by kind and not by channel entry, so separable modes that have only a pixel
        // entry are checked against their formulas too.
        if (m.kind != ModeKind::Separable) continue;
        const auto& real = kReal.at(m.name);
        const auto channels = std::make_unique<PixelChannels>(m.pixel);
        // Checked first, because the colours equal the bare blend only when the result is opaque.
        ASSERT_EQ(channels->alpha, 255) << m.name;
        for (int b = 0; b < 256; ++b) {
            for (int s = 0; s < 256; ++s) {
                const int have = channels->value[b][s];
                const double want = real(b, s);
                ASSERT_LE(std::fabs(have - want), 1.0) << m.name << " blended (" << b << ", " << s << "): have " << have
                                                       << ", want " << want << " within 1";
            }
        }
    }
}

TEST(ChannelBlends, DivideUnclampedIsTheTruncatedQuotientForEveryPair) {
    for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t s = 0; s < 256; ++s) {
            const uint32_t have = Api().ChannelBlends_DivideUnclamped(b, s);
            // The floating-point floor is exact here: 255 * b is a whole number, and a quotient
            // that is not whole lies at least 1/255 from the next integer, far more than the
            // rounding error of a double.
            const uint32_t want = s == 0 ? 0 : uint32_t(std::floor(255.0 * b / s));
            ASSERT_EQ(have, want) << "DivideUnclamped(" << b << ", " << s << "): have " << have << ", want " << want;
        }
    }
}

// ---- Exact identities over every pair ---------------------------------------

TEST(ChannelBlends, MultiplyIsTheRoundedProductForEveryPair) {
    // A tie would need 2 * b * s to be an odd multiple of 255, but the left side is even. Example
    // for 128 and 128: (32768 + 255) / 510 truncates to 64.
    const auto multiply = Api().ChannelBlends_Multiply;
    for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t s = 0; s < 256; ++s) {
            // floor(b*s/255 + 1/2) in integers; b*s/255 is never a tie.
            const uint32_t want = (2 * b * s + 255) / 510;
            const uint32_t have = multiply(b, s);
            ASSERT_EQ(have, want) << "Multiply(" << b << ", " << s << "): have " << have << ", want " << want;
        }
        ASSERT_EQ(multiply(b, 255), b) << "Multiply(b, 255) = b for b = " << b;
        ASSERT_EQ(multiply(b, 0), 0) << "Multiply(b, 0) = 0 for b = " << b;
        ASSERT_EQ(Api().ChannelBlends_Screen(b, 0), b) << "Screen(b, 0) = b for b = " << b;
        ASSERT_EQ(Api().ChannelBlends_Screen(b, 255), 255) << "Screen(b, 255) = 255 for b = " << b;
    }
}

TEST(ChannelBlends, SymmetricModesAreSymmetricForEveryPair) {
    // The inner loops stop below b, so each unordered pair is compared once and the trivial
    // diagonal is left out.
    for (const char* name : {"Multiply", "Screen", "Difference", "Exclusion"}) {
        const auto f = ModeNamed(name).channel;
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t s = 0; s < b; ++s)
                ASSERT_EQ(f(b, s), f(s, b)) << name << "(" << b << ", " << s << ") vs (" << s << ", " << b << ")";
    }
    // These modes are read through their pixel entries, with both orders of a pair taken from the
    // same filled table.
    for (const char* name : {"Darken", "Lighten", "Addition"}) {
        const auto channels = std::make_unique<PixelChannels>(ModeNamed(name).pixel);
        for (int b = 0; b < 256; ++b)
            for (int s = 0; s < b; ++s)
                ASSERT_EQ(channels->value[b][s], channels->value[s][b]) << name << " blended (" << b << ", " << s << ")";
    }
}

TEST(PixelBlends, OverlayIsHardLightWithTheRolesExchanged) {
    const auto overlay = std::make_unique<PixelChannels>(Api().PixelBlends_Overlay);
    for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t s = 0; s < 256; ++s) {
            // The arguments are swapped on purpose: in Overlay the backdrop picks the branch.
            // Overlay(100, 200) is HardLight(200, 100) = 157.
            const int want = Api().ChannelBlends_HardLight(s, b);
            ASSERT_EQ(overlay->value[b][s], want) << "Overlay(" << b << ", " << s << ") vs HardLight(" << s << ", " << b
                                                  << "): have " << overlay->value[b][s] << ", want " << want;
        }
    }
}

// ---- Pixel entries ----------------------------------------------------------

// A pixel blend is its channel formula on red, green and blue followed by
// source-over: for opaque pixels the result is exactly the channel blends.
TEST(PixelBlends, BlendedColourIsTheChannelBlendForEveryPair) {
    for (const ModeEntry& m : Modes()) {
        if (!m.channel) continue;
        const auto channels = std::make_unique<PixelChannels>(m.pixel);
        for (uint32_t b = 0; b < 256; ++b) {
            for (uint32_t s = 0; s < 256; ++s) {
                const int want = m.channel(b, s);
                // Exact equality, unlike the comparison with the real formulas: both entries must
                // round the same way.
                ASSERT_EQ(channels->value[b][s], want) << m.name << " pixel vs channel (" << b << ", " << s
                                                       << "): have " << channels->value[b][s] << ", want " << want;
            }
        }
    }
}

// With any alphas, a separable blend over a non-empty backdrop equals
// source-over of the channel-blended colour with the source's alpha.
TEST(PixelBlends, AnyAlphaIsSourceOverOfTheChannelBlend) {
    std::mt19937 rng(22);
    // Forces 0 and 255 in one draw of eight each, so that empty, clear and opaque pixels and the
    // guarded channel values turn up often.
    auto byte = [&] {
        const uint32_t r = rng() % 8;
        return r == 0 ? 0 : r == 1 ? 255 : int(rng() & 0xFF);
    };
    for (const ModeEntry& m : Modes()) {
        if (!m.channel) continue;
        for (int i = 0; i < 20000; ++i) {
            const Pixel32 b = Px(byte(), byte(), byte(), byte()), s = Px(byte(), byte(), byte(), byte());
            // An empty backdrop returns the source unblended, so the identity does not hold there:
            // Multiply's channel blend with 0 would give black instead of the source colour.
            if (Word(b) == 0) continue;
            // The channel formulas see the stored colours whatever the alphas are; coverage enters
            // only through the source alpha that is passed on to Normal.
            const Pixel32 blended =
                Px(m.channel(b.r, s.r), m.channel(b.g, s.g), m.channel(b.b, s.b), s.a);
            Pixel32 have{}, want{};
            m.pixel(&b, &s, &have);
            Api().PixelBlends_Normal(&b, &blended, &want);
            ASSERT_EQ(have, want) << m.name << " backdrop " << b << ", source " << s << ": have " << have << ", want "
                                  << want;
        }
    }
}

struct PixelCase {
    const char* mode;
    Pixel32 want;
};

TEST(PixelBlends, OpaqueExamples) {
    // Green holds red's pair with the roles exchanged, so each row shows both orders: Divide gives
    // 127 for (100, 200) and a clamped 255 for (200, 100). Blue checks the pair (0, 0).
    const Pixel32 b = Px(100, 200, 0, 255), s = Px(200, 100, 0, 255);
    const PixelCase cases[] = {
        {"Multiply", Px(78, 78, 0, 255)},     {"Screen", Px(222, 222, 0, 255)},   {"Overlay", Px(157, 188, 0, 255)},
        {"HardLight", Px(188, 157, 0, 255)},  {"Darken", Px(100, 100, 0, 255)},   {"Lighten", Px(200, 200, 0, 255)},
        {"SoftLight", Px(134, 191, 0, 255)},  {"Difference", Px(100, 100, 0, 255)}, {"Exclusion", Px(144, 144, 0, 255)},
        {"Addition", Px(255, 255, 0, 255)},   {"Subtract", Px(0, 100, 0, 255)},   {"Divide", Px(127, 255, 0, 255)},
        {"ColorDodge", Px(255, 255, 0, 255)}, {"ColorBurn", Px(58, 115, 0, 255)},
    };
    for (const PixelCase& c : cases) {
        // Starts with stale content, so an entry that leaves the output or one of its channels
        // unwritten fails the comparison.
        Pixel32 have = Px(7, 7, 7, 7);
        ModeNamed(c.mode).pixel(&b, &s, &have);
        EXPECT_EQ(have, c.want) << c.mode << ": have " << have << ", want " << c.want;
    }
}

TEST(PixelBlends, HalfTransparentSourceExamples) {
    // The blend is mixed in at 128/255 and the result truncated. Subtract on green: 200 - 100 =
    // 100, then (100 * 128 + 200 * 127) / 255 = 149.8, which gives 149.
    const Pixel32 b = Px(100, 200, 30, 255), s = Px(200, 100, 60, 128);
    const PixelCase cases[] = {
        {"Overlay", Px(128, 193, 21, 255)}, {"HardLight", Px(144, 178, 21, 255)}, {"SoftLight", Px(117, 195, 22, 255)},
        {"Divide", Px(113, 227, 78, 255)},  {"ColorBurn", Px(78, 157, 14, 255)},  {"Subtract", Px(49, 149, 14, 255)},
    };
    for (const PixelCase& c : cases) {
        Pixel32 have = Px(7, 7, 7, 7);
        ModeNamed(c.mode).pixel(&b, &s, &have);
        EXPECT_EQ(have, c.want) << c.mode << ": have " << have << ", want " << c.want;
    }
}

// The shared frame: an empty backdrop returns the source bit for bit, any
// non-empty one is blended (the black of (0,0,0,1) darkens Multiply fully),
// and two zero alphas give the empty pixel.
TEST(PixelBlends, FrameRulesHoldForEverySeparableMode) {
    const struct {
        const char* what;
        Pixel32 backdrop, source;
    } cases[] = {
        {"empty backdrop", Px(0, 0, 0, 0), Px(1, 2, 4, 7)},
        {"both alphas 0", Px(10, 20, 30, 0), Px(40, 50, 60, 0)},
    };
    for (const ModeEntry& m : Modes()) {
        // Skips only the plain modes, so the non-separable ones must follow the same frame rules
        // as well.
        if (m.kind == ModeKind::Plain) continue;
        for (const auto& c : cases) {
            Pixel32 have = Px(7, 7, 7, 7);
            m.pixel(&c.backdrop, &c.source, &have);
            // Emptiness is judged on the whole word and not on alpha alone: (10, 20, 30, 0) still
            // has colour, so it goes through the blend and comes out as the empty pixel.
            const Pixel32 want = Word(c.backdrop) == 0 ? c.source : Px(0, 0, 0, 0);
            EXPECT_EQ(have, want) << m.name << ", " << c.what << ": have " << have << ", want " << want;
        }
    }
    Pixel32 have{};
    // Alpha 1 is enough to make the backdrop count as non-empty, so its black multiplies the
    // source colour to 0 while the source's alpha of 40 remains.
    const Pixel32 nearlyClear = Px(0, 0, 0, 1), s = Px(10, 20, 30, 40);
    Api().PixelBlends_Multiply(&nearlyClear, &s, &have);
    EXPECT_EQ(have, Px(0, 0, 0, 40)) << "Multiply over (0,0,0,1): have " << have;
    // Multiply(200, 100) is 78; mixed at alpha 128 this gives (78 * 128 + 200 * 127) / 255 =
    // 138.8, truncated to 138.
    const Pixel32 grey = Px(200, 200, 200, 255), half = Px(100, 100, 100, 128);
    Api().PixelBlends_Multiply(&grey, &half, &have);
    EXPECT_EQ(have, Px(138, 138, 138, 255)) << "Multiply half over opaque: have " << have;
}

}  // namespace
