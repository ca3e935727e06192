// Exact channel arithmetic. Every float step here is one IEEE single
// precision operation, rounded on its own; the build forbids contraction.
#pragma once

#include <stdint.h>

#include "core/lanes.h"

namespace layerblend {

// a*b/255 rounded to nearest for all 8-bit a, b (the quotient is never a
// tie). Also used with a doubled factor, Mul8(a, 2*b) for b <= 127. Every
// step is 32-bit unsigned; a lane-generic caller passes its lane type.
template <class U = uint32_t>
constexpr U Mul8(NonDeduced<U> a, NonDeduced<U> b) {
    const U t = a * b + 128u;
    return (t + (t >> 8)) >> 8;
}

// Truncating 255*x/y. Callers guard y == 0 except the unclamped quotient,
// which defines that case as 0. The divisor is made 1 before dividing, so
// no lane divides by zero even where its quotient is thrown away.
template <class U = uint32_t>
constexpr U Div8(NonDeduced<U> x, NonDeduced<U> y) {
    const auto zero = y == 0u;
    return Select(zero, U{}, (255u * x) / Select(zero, Splat<U>(1u), y));
}

// Channel to unit value by division: c * (1/255.0f) differs in the last
// bit for 126 of the 256 channel values.
inline float ToUnit(uint32_t c) { return float(c) / 255.0f; }

// The three ways back to a channel, each named where it is used.

// 1. Truncation of a non-negative value, saturating at 255 (source-over).
inline uint32_t TruncateToChannel(float v) {
    const uint32_t t = uint32_t(int32_t(v));
    return t > 255u ? 255u : t;
}

// 2. Add one half, then truncate: halves round up (SoftLight). The value is
// known to lie in 0..255.
inline uint32_t RoundHalfUpToChannel(float v) { return uint32_t(int32_t(v + 0.5f)); }

// Float to int32 as a saturating truncation with NaN giving 0. A plain
// int32_t(v) is undefined out of range, and processors disagree there
// (x86 gives INT32_MIN, Arm64 saturates), so the ends are tested first.
inline int32_t SaturatingTruncate(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// 3. Round to nearest with ties to even, convert to int32 and keep the low
// 8 bits (the non-separable modes). A NaN gives 0 on every processor: the
// plain conversion of a NaN is undefined and x86 and Arm64 disagree on it.
// Below 2^23, adding and then removing 2^23 leaves exactly the nearest
// integer, ties to even, in the default rounding mode (the sum has a unit
// spacing of 1 there); larger magnitudes are integers already. This keeps
// the rounding to plain additions, which need no libm rint on any target.
inline uint32_t RoundHalfEvenLow8(float v) {
    if (!(v == v)) return 0u;
    const float magnitude = v < 0.0f ? -v : v;
    if (magnitude < 8388608.0f) {
        const float rounded = (magnitude + 8388608.0f) - 8388608.0f;
        v = v < 0.0f ? -rounded : rounded;
    }
    return uint32_t(SaturatingTruncate(v)) & 0xFFu;
}

}  // namespace layerblend
