// The few operations that lane-generic formulas may use besides + - * / <<
// >> and comparisons, so that one formula serves a scalar lane (uint32_t,
// float) and, later, a compiler vector of lanes. A vector lane type brings
// its own overloads (Sqrt here, ToUnit and RoundHalfUpToChannel of arith.h),
// declared before the formulas are included: the formulas' unqualified calls
// find them by ordinary lookup, as a vector type has no namespace for
// argument-dependent lookup to search.
#pragma once

#include <stdint.h>

namespace layerblend {

// Per-lane choice. Both operands are always evaluated (a vector computes
// every lane anyway), so a formula must never rely on the unchosen one being
// skipped: divisors are made safe before dividing, not after.
template <class Mask, class T>
constexpr T Select(Mask c, T a, T b) {
    return c ? a : b;
}

// True when the condition holds in some lane. Lets a formula skip a step
// that would leave every lane unchanged; a vector lane type brings its own.
constexpr bool Any(bool c) { return c; }

// A constant in every lane. Adding to the zero lane works for scalars and for
// the compiler's vector types alike, where a plain conversion does not.
template <class Lane, class Scalar>
constexpr Lane Splat(Scalar v) {
    return Lane{} + v;
}

// Keeps a template parameter from being deduced, so that Mul8(a, b) on any
// unsigned channel type means the 32-bit form and a vector caller names its
// lane type explicitly.
template <class T>
struct NonDeducedOf {
    using Type = T;
};
template <class T>
using NonDeduced = typename NonDeducedOf<T>::Type;

// The correctly rounded square root; -fno-math-errno keeps it inline.
inline float Sqrt(float v) { return __builtin_sqrtf(v); }

}  // namespace layerblend
