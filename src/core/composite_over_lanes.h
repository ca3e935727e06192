// Source-over and the blend frame on N pixels at once: the steps of
// CompositeOver and BlendFrame (composite_over.h) in the same order, each
// float operation the same single rounding, so every lane gives the bytes
// the scalar code gives. Pixels travel as packed 32-bit words, red in bits
// 0-7 and alpha in bits 24-31.
//
// Included only by the kernel files, each compiled for one instruction set;
// like vector_lanes.h everything here is internal to the including file.
#pragma once

#include "core/vector_lanes.h"

namespace layerblend::lanes {
namespace {

// The colour channels of a blended result, before source-over.
template <int N>
struct Rgb {
    Int<N> r, g, b;
};

// The source-over step on N pixels: the backdrop words, the source alphas
// and the blended colour, to the result words.
template <int N>
LB_LANE Int<N> CompositeOverLanes(Int<N> backdrop, Int<N> sa, const Rgb<N>& x) {
    const Float<N> alphaS = ToFloat(sa) / 255.0f;
    const Float<N> k = 1.0f - alphaS;
    const Float<N> ba = ToFloat(ByteOf<3>(backdrop));
    const Float<N> coveredBelow = k * ba;
    const Int<N> ar = TruncateToInt(coveredBelow + ToFloat(sa));

    // Ar is 0 only when both alphas are 0, where the scale is 1. The lanes
    // divide by 1 instead of 0 and keep 255 as their scale: it multiplies
    // a sum that is exactly 0 there (alpha 0 and weight 0/255), so every
    // finite scale gives the same 0.
    const Float<N> divisor = ToFloat(Max(ar, SplatInt<N>(1)));  // one instruction
    const Float<N> scale = 255.0f / divisor;
    const Float<N> wb = (k * ba) / 255.0f;

    const Int<N> cb[3] = {ByteOf<0>(backdrop), ByteOf<1>(backdrop), ByteOf<2>(backdrop)};
    const Int<N> xs[3] = {x.r, x.g, x.b};
    Int<N> t[3];
    for (int c = 0; c < 3; ++c) {
        const Float<N> fromSource = alphaS * ToFloat(xs[c]);
        const Float<N> fromBackdrop = wb * ToFloat(cb[c]);
        const Float<N> v = scale * (fromSource + fromBackdrop);
        t[c] = TruncateToInt(v);  // v >= 0, below 2^31; the pack clamps to 255
    }
    return PackBytes(t[0], t[1], t[2], ar);
}

// Normal: source-over with the source's own colour, no empty-backdrop rule.
// An opaque source gives exactly its own word: alpha 1 leaves k = 0, so
// Ar = 255, scale = 1, wb = 0 and every channel is 1 * (1 * X + 0 * Cb).
template <int N>
LB_LANE Int<N> NormalLanes(Int<N> backdrop, Int<N> source) {
    const Rgb<N> x = {ByteOf<0>(source), ByteOf<1>(source), ByteOf<2>(source)};
    return CompositeOverLanes(backdrop, source >> 24, x);
}

// The frame of every blend but Normal: an empty backdrop (word 0) gives the
// source word unchanged. Colour maps backdrop and source words to the
// blended colour; its lanes with an empty backdrop are computed and dropped.
template <int N, class Colour>
LB_LANE Int<N> FrameLanes(Int<N> backdrop, Int<N> source, Colour colour) {
    const Rgb<N> x = colour(backdrop, source);
    const Int<N> over = CompositeOverLanes(backdrop, source >> 24, x);
    return Select(backdrop == 0, source, over);
}

}  // namespace
}  // namespace layerblend::lanes
