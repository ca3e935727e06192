// Source-over onto an opaque canvas, over its whole domain: every (source
// alpha, blended colour, backdrop colour) with backdrop alpha 255, through
// the row kernels of every instruction set this processor runs, against
// the plain float step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "composite/blend_rows.h"
#include "core/composite_over.h"

namespace {

using layerblend::Pixel32;
namespace BlendRows = layerblend::BlendRows;

// One row per source alpha: pixel (X << 8 | Cb) has the pair (X, Cb) in red
// and the swapped or complemented pairs in green and blue, so each channel
// position meets every pair. Normal's blended colour is the source colour,
// so X ranges over all 256 values, and the float step is the plain
// PixelBlends::Normal. Each row runs twice: as it is, where a group's
// pixels all need the arithmetic (or, at alpha 0 and 255, none does), and
// spread out, each pixel followed by three opaque ones, so that every
// group mixes pixels that a shortcut settles with pixels it does not.
// 2^24 pixels per level, twice.
TEST(OverOpaqueCanvas, EveryAlphaColourAndBackdropMatchesTheFloatStep) {
    constexpr uint32_t kSpread = 4;
    std::vector<uint32_t> source(65536), backdrop(65536), want(65536), canvas;
    std::vector<uint32_t> spreadSource(65536 * kSpread), spreadBackdrop(65536 * kSpread);
    int levels = 0;
    for (int32_t l = 0; l < BlendRows::kLevelCount; ++l) levels += BlendRows::Supported(BlendRows::Level(l));
    ASSERT_GT(levels, 0);
    for (uint32_t sa = 0; sa < 256; ++sa) {
        for (uint32_t pair = 0; pair < 65536; ++pair) {
            const uint32_t x = pair >> 8, cb = pair & 255;
            source[pair] = x | cb << 8 | (255 - x) << 16 | sa << 24;
            backdrop[pair] = cb | x << 8 | (255 - cb) << 16 | 0xFF000000u;
            Pixel32 b, s, r;
            std::memcpy(&b, &backdrop[pair], 4);
            std::memcpy(&s, &source[pair], 4);
            layerblend::PixelBlends::Normal(b, s, r);
            std::memcpy(&want[pair], &r, 4);
            for (uint32_t k = 0; k < kSpread; ++k) {
                spreadSource[pair * kSpread + k] = k == 0 ? source[pair] : source[pair] | 0xFF000000u;
                spreadBackdrop[pair * kSpread + k] = backdrop[pair];
            }
        }
        for (int32_t l = 0; l < BlendRows::kLevelCount; ++l) {
            const BlendRows::Level level = BlendRows::Level(l);
            if (!BlendRows::Supported(level)) continue;
            const BlendRows::RowFn row = BlendRows::TableFor(level)->rows[0];
            canvas = backdrop;
            row(reinterpret_cast<const Pixel32*>(source.data()), reinterpret_cast<Pixel32*>(canvas.data()), 65536);
            for (uint32_t pair = 0; pair < 65536; ++pair)
                ASSERT_EQ(canvas[pair], want[pair]) << BlendRows::Name(level) << ": Sa " << sa << " X " << (pair >> 8)
                                                    << " Cb " << (pair & 255);
            canvas = spreadBackdrop;
            row(reinterpret_cast<const Pixel32*>(spreadSource.data()), reinterpret_cast<Pixel32*>(canvas.data()),
                int32_t(canvas.size()));
            for (uint32_t pair = 0; pair < 65536; ++pair)
                ASSERT_EQ(canvas[pair * kSpread], want[pair]) << BlendRows::Name(level) << " spread out: Sa " << sa
                                                              << " X " << (pair >> 8) << " Cb " << (pair & 255);
        }
    }
}

}  // namespace
