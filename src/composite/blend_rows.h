// Row kernels: one blend mode applied along a run of canvas pixels at once,
// compiled for each instruction set the processor may have and chosen at run
// time. A kernel gives, pixel for pixel, the bytes of PixelBlends::Apply
// with the canvas pixel as backdrop and the layer pixel as source; the
// compositing loop calls one only for a run whose checks it has already made.
#pragma once

#include <stdint.h>

#include "core/pixel.h"

namespace layerblend::BlendRows {

// canvas[i] = blend(backdrop canvas[i], source[i]) for i in 0..count-1. The
// two runs do not overlap.
typedef void (*RowFn)(const Pixel32* source, Pixel32* canvas, int32_t count);

// The compiled instruction sets, widest last. kBase is the architecture's
// baseline: SSE2 on x86-64, NEON on Arm64, plain 4-lane code elsewhere.
// kAvx512 is F, DQ, BW and VL together.
enum Level : int32_t { kBase = 0, kSse41 = 1, kAvx2 = 2, kAvx512 = 3, kLevelCount = 4 };

// A short name of the level ("base", "sse41", "avx2", "avx512"), for tests
// and the benchmark.
const char* Name(Level level);

// The table of one level: rows[mode] for mode 0..18 (0 is Normal); null
// where that level has no kernel for the mode. Null for a level that this
// build does not compile.
struct Table {
    RowFn rows[19];
};
const Table* TableFor(Level level);

// True when this processor can run the level's code.
bool Supported(Level level);

// The widest supported level, found once (the answer is cached; racing
// first calls find the same answer).
Level Chosen();

// Tests only: makes Chosen() answer level (which must be supported); with
// kNoKernels, For() answers null for every mode, so that compositing runs
// pixel by pixel; a negative value restores the processor's own choice.
inline constexpr int32_t kNoKernels = kLevelCount;
void OverrideForTesting(int32_t level);

// The kernel for a layer's blend mode value, on the chosen level, or null
// when there is none and the pixel-by-pixel path must run. Values outside
// 1..18 mean Normal, as in PixelBlends::Apply.
RowFn For(int32_t mode);

}  // namespace layerblend::BlendRows
