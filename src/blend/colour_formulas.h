// The colour helpers and the four non-separable blends, each written once
// on a lane of float colours: F is float for ColorHelpers and the pixel
// blends, and a vector of floats for the row kernels, which instantiate the
// very same formulas. As in channel_formulas.h the formulas use only
// arithmetic, comparisons and Select, so every branch is computed and then
// chosen: a division whose lane is not chosen may produce an infinity or a
// NaN, which is dropped. The chosen lanes are exactly the scalar steps.
#pragma once

#include <stdint.h>

#include "core/lanes.h"

namespace layerblend {
namespace ColourFormulas {

template <class F>
struct Colour {
    F r, g, b;
};

// The luminance weights as their float32 bit patterns, so that no decimal
// parsing can move them: 0.300000011920929, 0.589999973773956,
// 0.109999999403954. Their float sum is a little below 1, yet Lum(1, 1, 1)
// rounds to exactly 1.
inline constexpr float kRed = __builtin_bit_cast(float, uint32_t(0x3E99999Au));
inline constexpr float kGreen = __builtin_bit_cast(float, uint32_t(0x3F170A3Du));
inline constexpr float kBlue = __builtin_bit_cast(float, uint32_t(0x3DE147AEu));

// a when a < b, else b; a when a > b, else b: the strict comparisons of
// MinRef and MaxRef, whose ties and NaN go to the second argument.
template <class F>
F Smaller(F a, F b) {
    return Select(a < b, a, b);
}
template <class F>
F Larger(F a, F b) {
    return Select(a > b, a, b);
}

// (r*0.3 + g*0.59) + b*0.11.
template <class F>
F Lum(const Colour<F>& c) {
    const F redGreen = c.r * kRed + c.g * kGreen;
    return redGreen + c.b * kBlue;
}

// The largest channel minus the smallest.
template <class F>
F Sat(const Colour<F>& c) {
    return Larger(c.r, Larger(c.g, c.b)) - Smaller(c.r, Smaller(c.g, c.b));
}

// L, n and x come from the input once: the second step still divides by the
// input's largest value minus L, even after the first step moved the
// channels, so a colour clipped on both sides may end below 1. A channel
// exactly at 0 or 1 triggers neither step.
template <class F>
[[gnu::always_inline]] inline void ClipColor(Colour<F>& c) {
    const F l = Lum(c);
    const F n = Smaller(c.r, Smaller(c.g, c.b));
    const F x = Larger(c.r, Larger(c.g, c.b));
    F* const channels[3] = {&c.r, &c.g, &c.b};
    // Each step leaves the lanes it does not apply to unchanged, so it is
    // skipped where it applies to none.
    const auto below = n < 0.0f;
    if (Any(below)) {
        const F belowSpan = l - n;
        for (F* ch : channels) *ch = Select(below, l + ((*ch - l) * l) / belowSpan, *ch);
    }
    const auto above = x > 1.0f;
    if (Any(above)) {
        const F aboveSpan = x - l;
        const F headroom = 1.0f - l;
        for (F* ch : channels) *ch = Select(above, l + (headroom * (*ch - l)) / aboveSpan, *ch);
    }
}

// Shifts a colour to luminance l, then clips it.
template <class F>
[[gnu::always_inline]] inline void SetLum(Colour<F>& c, F l) {
    const F d = l - Lum(c);
    c.r = c.r + d;
    c.g = c.g + d;
    c.b = c.b + d;
    ClipColor(c);
}

// Gives a colour saturation s (not clamped), keeping its hue. The channels
// are ranked as MinRef(r, MinRef(g, b)) and MaxRef(r, MaxRef(g, b)) rank
// them: each selector picks its first argument only on a strict
// comparison, so with all three equal both pick blue, and with two equal
// the middle channel is the one that neither picks (red before green
// before blue). Then the middle channel is rescaled, the largest becomes s
// and the smallest 0, or all three become 0 when largest > smallest fails.
template <class F>
[[gnu::always_inline]] inline void SetSat(Colour<F>& c, F s) {
    const auto greenBelowBlue = c.g < c.b;
    const auto greenAboveBlue = c.g > c.b;
    const F minGreenBlue = Select(greenBelowBlue, c.g, c.b);
    const F maxGreenBlue = Select(greenAboveBlue, c.g, c.b);
    const auto redSmallest = c.r < minGreenBlue;
    const auto redLargest = c.r > maxGreenBlue;
    const auto greenSmallest = !redSmallest & greenBelowBlue;
    const auto greenLargest = !redLargest & greenAboveBlue;
    const auto blueSmallest = !redSmallest & !greenBelowBlue;
    const auto blueLargest = !redLargest & !greenAboveBlue;
    const auto redMiddle = !redSmallest & !redLargest;
    const auto greenMiddle = !greenSmallest & !greenLargest;

    const F smallest = Select(redSmallest, c.r, minGreenBlue);
    const F largest = Select(redLargest, c.r, maxGreenBlue);
    const F middle = Select(redMiddle, c.r, Select(greenMiddle, c.g, c.b));
    const F rescaled = ((middle - smallest) * s) / (largest - smallest);
    const auto spread = largest > smallest;

    // With a spread the three roles fall on three different channels.
    const F zero = Splat<F>(0.0f);
    auto ranked = [&](auto isSmallest, auto isLargest) {
        return Select(spread, Select(isSmallest, zero, Select(isLargest, s, rescaled)), zero);
    };
    c.r = ranked(redSmallest, redLargest);
    c.g = ranked(greenSmallest, greenLargest);
    c.b = ranked(blueSmallest, blueLargest);
}

// The blended colours of the non-separable modes, from the backdrop's and
// the source's unit colours. Sat and Lum of the inputs are taken before any
// helper moves the colour.
template <class F>
Colour<F> Hue(const Colour<F>& cb, const Colour<F>& cs) {
    Colour<F> c = cs;
    SetSat(c, Sat(cb));
    SetLum(c, Lum(cb));
    return c;
}
template <class F>
Colour<F> Saturation(const Colour<F>& cb, const Colour<F>& cs) {
    Colour<F> c = cb;
    SetSat(c, Sat(cs));
    SetLum(c, Lum(cb));
    return c;
}
template <class F>
Colour<F> Color(const Colour<F>& cb, const Colour<F>& cs) {
    Colour<F> c = cs;
    SetLum(c, Lum(cb));
    return c;
}
template <class F>
Colour<F> Luminosity(const Colour<F>& cb, const Colour<F>& cs) {
    Colour<F> c = cb;
    SetLum(c, Lum(cs));
    return c;
}

}  // namespace ColourFormulas
}  // namespace layerblend
