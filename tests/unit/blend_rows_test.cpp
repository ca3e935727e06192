// The row kernels against the plain per-pixel blends, on every compiled
// instruction set this processor can run: all (source alpha, backdrop
// alpha) pairs with a grid of colours, every short row length at every
// start offset with sentinels around the run, and long seeded random
// stacks of layers. Any difference is a bug, however small.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "composite/blend_rows.h"
#include "support/sprite_pixels.h"
#include "blend/dispatch.h"
#include "composite/blend_rows_kernels.h"  // the lane conversions, at the baseline
#include "core/arith.h"

namespace {

using layerblend::Pixel32;
namespace BlendRows = layerblend::BlendRows;

uint32_t W(const Pixel32& p) {
    uint32_t w;
    std::memcpy(&w, &p, 4);
    return w;
}
Pixel32 P(uint32_t w) {
    Pixel32 p;
    std::memcpy(&p, &w, 4);
    return p;
}
std::string Show(uint32_t w) {
    return "(" + std::to_string(w & 255) + "," + std::to_string((w >> 8) & 255) + "," +
           std::to_string((w >> 16) & 255) + "," + std::to_string(w >> 24) + ")";
}

// The plain path: one pixel blend per pixel, result distinct from inputs.
uint32_t Plain(int32_t mode, uint32_t backdrop, uint32_t source) {
    const Pixel32 b = P(backdrop), s = P(source);
    Pixel32 r;
    layerblend::PixelBlends::Apply(mode, b, s, r);
    return W(r);
}

const int32_t kModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

struct Case {
    BlendRows::Level level;
    const char* name;
};
const Case kLevels[] = {{BlendRows::kBase, "base"},
                        {BlendRows::kSse41, "sse41"},
                        {BlendRows::kAvx2, "avx2"},
                        {BlendRows::kAvx512, "avx512"}};

// Every (level, mode) pair this build and processor can run.
template <class F>
void ForEachKernel(F&& f) {
    int ran = 0;
    for (const Case& c : kLevels) {
        const BlendRows::Table* table = BlendRows::TableFor(c.level);
        if (table == nullptr || !BlendRows::Supported(c.level)) continue;
        for (int32_t mode : kModes) {
            BlendRows::RowFn row = table->rows[mode];
            if (row == nullptr) continue;
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            f(row, mode);
            ++ran;
        }
    }
    EXPECT_GT(ran, 0);
}

// Channel values that sit on the formulas' edges, and a few ordinary ones.
const uint8_t kGrid[] = {0, 1, 2, 3, 63, 64, 100, 127, 128, 129, 191, 200, 250, 253, 254, 255};

// Runs row over a copy of backdrop and compares each pixel with the plain
// blend; reports the first few differences.
void ExpectRowMatches(BlendRows::RowFn row, int32_t mode, const std::vector<uint32_t>& source,
                      const std::vector<uint32_t>& backdrop) {
    std::vector<uint32_t> canvas = backdrop;
    row(reinterpret_cast<const Pixel32*>(source.data()), reinterpret_cast<Pixel32*>(canvas.data()),
        int32_t(canvas.size()));
    int reported = 0;
    for (size_t i = 0; i < canvas.size() && reported < 5; ++i) {
        const uint32_t want = Plain(mode, backdrop[i], source[i]);
        if (canvas[i] != want) {
            ADD_FAILURE() << "pixel " << i << ": backdrop " << Show(backdrop[i]) << " source " << Show(source[i])
                          << ": have " << Show(canvas[i]) << ", want " << Show(want);
            ++reported;
        }
    }
}

// Opaque pixels make the result's colour the mode's blended colour itself,
// so this runs every channel formula over all 65,536 (backdrop, source)
// pairs, in each of the three colour positions.
TEST(BlendRows, EveryChannelPairOnOpaquePixels) {
    std::vector<uint32_t> source, backdrop;
    for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t s = 0; s < 256; ++s) {
            backdrop.push_back(b | s << 8 | (255 - b) << 16 | 0xFF000000u);
            source.push_back(s | b << 8 | (255 - s) << 16 | 0xFF000000u);
        }
    }
    ForEachKernel([&](BlendRows::RowFn row, int32_t mode) { ExpectRowMatches(row, mode, source, backdrop); });
}

TEST(BlendRows, EveryAlphaPairWithAGridOfColours) {
    std::mt19937 rng(20261222);
    std::vector<uint32_t> source, backdrop;
    for (uint32_t sa = 0; sa < 256; ++sa) {
        for (uint32_t ba = 0; ba < 256; ++ba) {
            for (int k = 0; k < 4; ++k) {
                uint32_t s = sa << 24, b = ba << 24;
                for (int c = 0; c < 3; ++c) {
                    s |= uint32_t(kGrid[rng() % 16]) << (8 * c);
                    b |= uint32_t(kGrid[rng() % 16]) << (8 * c);
                }
                source.push_back(s);
                backdrop.push_back(b);
            }
        }
    }
    // The empty backdrop and the fully transparent black source as well.
    for (uint32_t i = 0; i < 256; ++i) {
        source.push_back(i * 0x01010101u ^ 0x00FF00u);
        backdrop.push_back(0);
        source.push_back(0);
        backdrop.push_back(i * 0x01010101u ^ 0x000077u);
    }
    ForEachKernel([&](BlendRows::RowFn row, int32_t mode) { ExpectRowMatches(row, mode, source, backdrop); });
}

// Every row length from 0 to twice the kernels' group of 16 pixels plus one
// (so also twice every lane count plus one), at every start offset within a
// block, with sentinels on both sides that the kernel must leave alone.
TEST(BlendRows, EveryShortLengthAndOffsetLeavesTheSentinels) {
    constexpr int kMaxLanes = 16;
    constexpr int kGroup = 16;
    constexpr uint32_t kSentinel = 0xA5C3E10Fu;
    std::mt19937 rng(7);
    ForEachKernel([&](BlendRows::RowFn row, int32_t mode) {
        for (int length = 0; length <= 2 * kGroup + 1; ++length) {
            for (int offset = 0; offset < kMaxLanes; ++offset) {
                const int total = offset + length + kMaxLanes;
                std::vector<uint32_t> source(total), canvas(total, kSentinel);
                for (int i = 0; i < total; ++i) source[i] = rng();
                for (int i = offset; i < offset + length; ++i) {
                    canvas[i] = rng();
                    if (rng() % 4 == 0) canvas[i] = 0;
                    if (rng() % 4 == 0) source[i] |= 0xFF000000u;
                }
                const std::vector<uint32_t> before = canvas;
                row(reinterpret_cast<const Pixel32*>(source.data() + offset),
                    reinterpret_cast<Pixel32*>(canvas.data() + offset), length);
                for (int i = 0; i < total; ++i) {
                    const bool inside = i >= offset && i < offset + length;
                    const uint32_t want = inside ? Plain(mode, before[i], source[i]) : kSentinel;
                    ASSERT_EQ(canvas[i], want) << "length " << length << " offset " << offset << " index " << i
                                               << ": have " << Show(canvas[i]) << ", want " << Show(want);
                }
            }
        }
    });
}


TEST(BlendRows, SeededRandomStacksOfEightLayers) {
    constexpr int kPixels = 4099;  // not a multiple of any lane count
    ForEachKernel([&](BlendRows::RowFn row, int32_t mode) {
        std::mt19937 rng(1000 + mode);
        std::vector<uint32_t> canvas(kPixels, 0), plain(kPixels, 0);
        for (int layer = 0; layer < 8; ++layer) {
            std::vector<uint32_t> source(kPixels);
            for (uint32_t& s : source) s = SpritePixel(rng);
            row(reinterpret_cast<const Pixel32*>(source.data()), reinterpret_cast<Pixel32*>(canvas.data()), kPixels);
            for (int i = 0; i < kPixels; ++i) plain[i] = Plain(mode, plain[i], source[i]);
            for (int i = 0; i < kPixels; ++i)
                ASSERT_EQ(canvas[i], plain[i]) << "layer " << layer << " pixel " << i << ": have " << Show(canvas[i])
                                               << ", want " << Show(plain[i]);
        }
    });
}

// The whole-colour modes on colour pairs where their helpers branch: greys
// (where SetSat finds no spread and ClipColor may divide 0 by 0: the
// NaN-to-black cases of Color over black and Luminosity of black over a
// grey), black and white, and a million random colours, at every kind of
// alpha.
TEST(BlendRows, NonSeparableModesOnGreysExtremesAndRandomColours) {
    std::mt19937 rng(99);
    std::vector<uint32_t> source, backdrop;
    const uint32_t alphas[] = {255, 1, 128, 254};
    for (uint32_t g = 0; g < 256; ++g) {
        for (uint32_t h = 0; h < 256; ++h) {
            const uint32_t a = alphas[(g + h) % 4], c = alphas[(g * 3 + h) % 4];
            backdrop.push_back(g * 0x010101u | a << 24);
            source.push_back(h * 0x010101u | c << 24);
        }
        for (uint32_t extreme : {0x000000u, 0xFFFFFFu, 0x0000FFu, 0xFF00FFu}) {
            backdrop.push_back(extreme | 0xFF000000u);
            source.push_back(g * 0x010101u | 0xFF000000u);
            backdrop.push_back(g * 0x010101u | 0xFF000000u);
            source.push_back(extreme | 0xFF000000u);
        }
    }
    for (int i = 0; i < 1000000; ++i) {
        backdrop.push_back(rng() | (rng() % 4 == 0 ? 0xFF000000u : 0u));
        source.push_back(rng() | (rng() % 2 == 0 ? 0xFF000000u : 0u));
    }
    ForEachKernel([&](BlendRows::RowFn row, int32_t mode) {
        if (mode >= 12 && mode <= 15) ExpectRowMatches(row, mode, source, backdrop);
    });
}

// The lane form of the round-half-to-even conversion against the scalar
// one, on every half step around the 8-bit range, the int32 limits, the
// non-finite values and a spread of random bit patterns.
TEST(BlendRows, LaneRoundingMatchesTheScalarConversion) {
    namespace lanes = layerblend::lanes;
    std::vector<float> values;
    for (int k = -2048; k <= 2048; ++k) values.push_back(float(k) / 2.0f);
    for (float v : {8388607.5f, 8388608.0f, 8388609.0f, 16777216.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f,
                    -2147483904.0f, 3e9f, -3e9f, 1e30f, -1e30f, __builtin_inff(), -__builtin_inff(), __builtin_nanf(""),
                    -__builtin_nanf(""), -0.0f, 0.0f, 1e-30f, -0.00002f, 255.00003f, 0.49999997f, 0.50000006f})
        values.push_back(v);
    std::mt19937 rng(3);
    for (int i = 0; i < 1000000; ++i) {
        const uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        values.push_back(f);
    }
    while (values.size() % 4 != 0) values.push_back(0.0f);
    for (size_t i = 0; i < values.size(); i += 4) {
        lanes::Float<4> v4;
        for (int j = 0; j < 4; ++j) v4.v[j] = values[i + j];
        const lanes::Int<4> r4 = lanes::RoundHalfEvenLow8(v4);
        for (int j = 0; j < 4; ++j) {
            lanes::Float<1> v1;
            v1.v[0] = values[i + j];
            const uint32_t want = layerblend::RoundHalfEvenLow8(values[i + j]);
            ASSERT_EQ(uint32_t(r4.v[j]), want) << "value " << values[i + j];
            ASSERT_EQ(uint32_t(lanes::RoundHalfEvenLow8(v1).v[0]), want) << "value " << values[i + j];
        }
    }
}

// Sprites are coherent: long runs of transparent, opaque and partly
// transparent pixels over runs of empty, opaque and partly covered canvas.
// Whole blocks then take the kernels' shortcuts (copy the source, keep the
// backdrop), and runs that end inside a block mix shortcut lanes with
// computed ones.
TEST(BlendRows, CoherentRunsOfSpriteContent) {
    std::mt19937 rng(31337);
    auto runs = [&](size_t n, bool canvas) {
        std::vector<uint32_t> v;
        while (v.size() < n) {
            const size_t length = 1 + rng() % 40;
            const uint32_t kind = rng() % 4;
            for (size_t i = 0; i < length && v.size() < n; ++i) {
                const uint32_t colour = rng() & 0xFFFFFFu;
                const uint32_t alpha = kind == 0 ? 0u : kind == 1 ? 255u : kind == 2 ? (rng() & 255u) : (rng() % 2) * 255u;
                v.push_back(canvas && kind == 0 ? (rng() % 2 ? 0u : colour) : colour | alpha << 24);
            }
        }
        return v;
    };
    const std::vector<uint32_t> source = runs(200000, false), backdrop = runs(200000, true);
    ForEachKernel([&](BlendRows::RowFn row, int32_t mode) { ExpectRowMatches(row, mode, source, backdrop); });
}

// Normal's widest row decides per block of 64 pixels whether the block is
// the source (every source pixel opaque), stays as it is (every source pixel
// transparent over an opaque canvas) or is computed. Each block here is of
// one such kind or misses it by one pixel, at every position in the block:
// one source pixel not opaque, one not transparent, one canvas pixel not
// opaque, also the canvas pixel alpha 254 and the source alpha 1 and 254.
// The rows start at several offsets, so that blocks straddle the
// sentinel-free boundaries of every lane count.
TEST(BlendRows, WholeBlocksOfOneKindAndTheirNearMisses) {
    constexpr int kBlock = 64;
    std::mt19937 rng(64);
    auto colour = [&] { return rng() & 0xFFFFFFu; };
    std::vector<uint32_t> source, backdrop;
    auto block = [&](uint32_t sourceAlpha, uint32_t canvasAlpha, int odd, uint32_t oddSource, uint32_t oddCanvas) {
        for (int i = 0; i < kBlock; ++i) {
            source.push_back(colour() | (i == odd ? oddSource : sourceAlpha) << 24);
            backdrop.push_back(colour() | (i == odd ? oddCanvas : canvasAlpha) << 24);
        }
    };
    for (int odd = -1; odd < kBlock; ++odd) {
        block(255, 255, odd, 254, 255);  // opaque, one source pixel not
        block(255, 0, odd, 1, 0);        // opaque over an empty-alpha canvas
        block(0, 255, odd, 1, 255);      // transparent over opaque, one source pixel not
        block(0, 255, odd, 0, 254);      // one canvas pixel not opaque
        block(0, 255, odd, 0, 0);
        block(0, 0, odd, 255, 255);      // transparent over a transparent canvas
    }
    ForEachKernel([&](BlendRows::RowFn row, int32_t mode) {
        if (mode != 0) return;
        for (size_t offset : {size_t(0), size_t(1), size_t(7), size_t(33)}) {
            SCOPED_TRACE("offset " + std::to_string(offset));
            ExpectRowMatches(row, mode, std::vector<uint32_t>(source.begin() + offset, source.end()),
                             std::vector<uint32_t>(backdrop.begin() + offset, backdrop.end()));
        }
    });
}

// The exactness tests above run every level this processor has; a level
// that the build compiles but the processor lacks is named here, in one
// line, so that a run on a smaller machine says what it did not test.
TEST(BlendRows, EveryCompiledLevelRunsOnThisProcessor) {
    std::string missing;
    for (const Case& c : kLevels) {
        EXPECT_STREQ(BlendRows::Name(c.level), c.name);
        if (BlendRows::TableFor(c.level) != nullptr && !BlendRows::Supported(c.level))
            missing += std::string(missing.empty() ? "" : ", ") + c.name;
    }
    if (!missing.empty()) GTEST_SKIP() << "not tested here, the processor lacks: " << missing;
}

TEST(BlendRows, ChoiceIsSupportedAndCanBeForced) {
    EXPECT_TRUE(BlendRows::Supported(BlendRows::Chosen()));
    for (const Case& c : kLevels) {
        if (!BlendRows::Supported(c.level)) continue;
        BlendRows::OverrideForTesting(c.level);
        EXPECT_EQ(BlendRows::Chosen(), c.level);
        EXPECT_EQ(BlendRows::For(0), BlendRows::TableFor(c.level)->rows[0]);
        EXPECT_EQ(BlendRows::For(-7), BlendRows::For(0));
        EXPECT_EQ(BlendRows::For(19), BlendRows::For(0));
    }
    BlendRows::OverrideForTesting(-1);
}

}  // namespace
