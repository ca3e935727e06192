// Exact channel arithmetic. Every float step here is one IEEE single
// precision operation, rounded on its own; the build forbids contraction.
#pragma once

#include <stdint.h>

namespace layerblend {

// a*b/255 rounded to nearest for all 8-bit a, b (the quotient is never a
// tie). Also used with a doubled factor, Mul8(a, 2*b) for b <= 127.
constexpr uint32_t Mul8(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 128u;
    return (t + (t >> 8)) >> 8;
}

// Truncating 255*x/y. Callers guard y == 0 except the unclamped quotient,
// which defines that case as 0.
constexpr uint32_t Div8(uint32_t x, uint32_t y) { return y == 0u ? 0u : (255u * x) / y; }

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

}  // namespace layerblend
