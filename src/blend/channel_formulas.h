// The separable modes, each written once as a formula on one lane of
// channels: b is the backdrop channel, s the source channel, both 0..255 in
// a 32-bit unsigned lane. U is uint32_t for the scalar blends; a vector of
// uint32_t lanes instantiates the very same formulas. So the formulas use
// only arithmetic, shifts, comparisons and Select, and compute every branch
// before choosing (no lane may divide by zero, see Div8).
//
// Unsigned wrap-around is harmless here: where a branch's intermediate
// wraps (2s - 255 for s below 128, say), Select discards that branch.
#pragma once

#include <stdint.h>

#include "core/arith.h"
#include "core/lanes.h"

namespace layerblend {
namespace ChannelFormulas {

template <class U>
U Multiply(U b, U s) {
    return Mul8<U>(b, s);
}

// Never above 255: Mul8(b, s) >= b + s - 255 for 8-bit b, s.
template <class U>
U Screen(U b, U s) {
    return b + s - Mul8<U>(b, s);
}

// The source decides: multiply by 2s when s <= 127, else screen with
// 2s - 255 (1..255). Mul8(b, 2s) rounds once, as 2*b*s + 128 folded.
template <class U>
U HardLight(U b, U s) {
    const U doubled = Mul8<U>(b, s * 2u);
    const U lifted = s * 2u - 255u;
    const U screened = b + lifted - Mul8<U>(b, lifted);
    return Select(s <= 127u, doubled, screened);
}

// HardLight with the roles exchanged: the backdrop decides.
template <class U>
U Overlay(U b, U s) {
    return HardLight<U>(s, b);
}

template <class U>
U Darken(U b, U s) {
    return Select(b < s, b, s);
}

template <class U>
U Lighten(U b, U s) {
    return Select(b > s, b, s);
}

// b = 0 stays 0 even under a white source; b >= 255 - s would divide to 255
// or more, so it is 255 outright (every s of 255 lands there).
template <class U>
U ColorDodge(U b, U s) {
    const U inverted = 255u - s;
    return Select(b == 0u, Splat<U>(0u), Select(b >= inverted, Splat<U>(255u), Div8<U>(b, inverted)));
}

// The mirror of ColorDodge: b = 255 stays 255 even under a black source, and
// s <= 255 - b would darken to 0 or below (every s of 0 lands there).
template <class U>
U ColorBurn(U b, U s) {
    const U inverse = 255u - b;
    return Select(b == 255u, Splat<U>(255u), Select(s <= inverse, Splat<U>(0u), 255u - Div8<U>(inverse, s)));
}

template <class U>
U Difference(U b, U s) {
    return Select(b >= s, b - s, s - b);
}

// 2*Mul8 rounds the product once and doubles it; never outside 0..255.
template <class U>
U Exclusion(U b, U s) {
    return b + s - Mul8<U>(b, s) * 2u;
}

template <class U>
U Addition(U b, U s) {
    const U sum = b + s;
    return Select(sum < 255u, sum, Splat<U>(255u));
}

template <class U>
U Subtract(U b, U s) {
    return Select(b > s, b - s, Splat<U>(0u));
}

// b = 0 gives 0 even for s = 0; b >= s would reach 255 or more.
template <class U>
U Divide(U b, U s) {
    return Select(b == 0u, Splat<U>(0u), Select(b >= s, Splat<U>(255u), Div8<U>(b, s)));
}

// The bare quotient, whole: up to 65025, and 0 for s = 0.
template <class U>
U DivideUnclamped(U b, U s) {
    return Div8<U>(b, s);
}

// SoftLight's curve on unit values cb = b/255, cs = s/255, in single
// precision and in exactly this order; F is float or a vector of floats.
// D is the polynomial up to cb = 0.25 (channel 63) and the root from
// channel 64 on.
template <class F>
F SoftLightUnit(F cb, F cs) {
    const F polynomial = ((cb * 16.0f + -12.0f) * cb + 4.0f) * cb;
    const F d = Select(cb <= 0.25f, polynomial, Sqrt(cb));
    const F twiceCs = cs + cs;
    const F darkened = cb - (1.0f - cb) * (cb * (1.0f - twiceCs));
    const F lightened = cb + (twiceCs + -1.0f) * (d - cb);
    return Select(cs <= 0.5f, darkened, lightened);
}

// The two conversions around the curve: to unit values by division, and
// back by B*255 rounded, then + 0.5 and truncated (halves round up). A vector
// lane type supplies its own ToUnit and RoundHalfUpToChannel.
template <class U>
U SoftLight(U b, U s) {
    return RoundHalfUpToChannel(SoftLightUnit(ToUnit(b), ToUnit(s)) * 255.0f);
}

}  // namespace ChannelFormulas
}  // namespace layerblend
