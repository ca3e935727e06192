// The row kernels themselves, written once over the lane types and compiled
// once per instruction set by the blend_rows_<level>.cpp files. Each file
// gets its own internal copy of everything here (see vector_lanes.h), so that code
// built for a wider instruction set never runs on a processor without it.
#pragma once

#include "composite/blend_rows.h"
#include "core/composite_over_lanes.h"

namespace layerblend::lanes {
namespace {

// A row: blocks of the widest lane count, two at a time so that the long
// dependency chain of one block (three divisions deep) overlaps the other's,
// then single blocks, then the remaining pixels through the one-lane
// instantiation of the same kernel.
template <class Kernel>
void Row(const Pixel32* source, Pixel32* canvas, int32_t count) {
    constexpr int N = kWidest;
    int32_t i = 0;
    constexpr int kBlocks = 2;
    for (; i + kBlocks * N <= count; i += kBlocks * N) {
        Int<N> r[kBlocks];
        for (int j = 0; j < kBlocks; ++j)
            r[j] = Kernel::template Apply<N>(LoadWords<N>(canvas + i + j * N), LoadWords<N>(source + i + j * N));
        for (int j = 0; j < kBlocks; ++j) StoreWords(canvas + i + j * N, r[j]);
    }
    for (; i + N <= count; i += N) {
        StoreWords(canvas + i, Kernel::template Apply<N>(LoadWords<N>(canvas + i), LoadWords<N>(source + i)));
    }
    for (; i < count; ++i) {
        StoreWords(canvas + i, Kernel::template Apply<1>(LoadWords<1>(canvas + i), LoadWords<1>(source + i)));
    }
}

struct NormalKernel {
    template <int N>
    [[gnu::always_inline]] static Int<N> Apply(Int<N> backdrop, Int<N> source) {
        // Opaque sprite pixels are common, and an opaque source gives its
        // own word (see NormalLanes): a whole opaque block is a copy.
        if (AllOf((source >> 24) == 255)) return source;
        return NormalLanes(backdrop, source);
    }
};

constexpr BlendRows::Table kTable = {{
    &Row<NormalKernel>,
}};

}  // namespace
}  // namespace layerblend::lanes
