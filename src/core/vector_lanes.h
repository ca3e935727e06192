// A thin portable vector layer over the compiler's vector extensions: N
// lanes of float, of int32 and of comparison masks, with only operations
// that the processor rounds exactly as the scalar code does. There is no
// fused multiply-add, no reciprocal or square-root estimate, and no min/max
// whose NaN or tie rule could differ from the scalar comparison: a minimum
// is written as a comparison and a select, and the compiler may turn that
// into an instruction only where its rule is the same.
//
// Each kernel file is compiled for one instruction set (SSE2, SSE4.1, AVX2,
// AVX-512, NEON) and includes this header. Everything here sits in an unnamed
// namespace, and so does every template instantiated on these types: no
// function compiled for AVX2 can be merged by the linker with a copy
// compiled for the SSE2 baseline, which a machine without AVX2 would then
// run.
#pragma once

#include <stdint.h>

// The 512-bit packs and shuffles have no builtin common to GCC and clang;
// their intrinsics come from the compiler's own header.
#if defined(__AVX512BW__)
#include <immintrin.h>
#endif

// Lane helpers are always inlined: a call would pass vectors through
// memory and rebuild every constant.
#define LB_LANE [[gnu::always_inline]] inline

namespace layerblend::lanes {
namespace {

template <int N>
struct Raw;
template <>
struct Raw<1> {
    typedef float F __attribute__((vector_size(4)));
    typedef int32_t I __attribute__((vector_size(4)));
    typedef uint32_t U __attribute__((vector_size(4)));
};
template <>
struct Raw<4> {
    typedef float F __attribute__((vector_size(16)));
    typedef int32_t I __attribute__((vector_size(16)));
    typedef uint32_t U __attribute__((vector_size(16)));
};
template <>
struct Raw<8> {
    typedef float F __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
    typedef uint32_t U __attribute__((vector_size(32)));
};
template <>
struct Raw<16> {
    typedef float F __attribute__((vector_size(64)));
    typedef int32_t I __attribute__((vector_size(64)));
    typedef uint32_t U __attribute__((vector_size(64)));
};

// All ones in a lane where a comparison holds, zero where it does not.
template <int N>
struct Mask {
    typename Raw<N>::I v;
};

// Float lanes. Every operator is one IEEE single-precision operation per
// lane, rounded to nearest even like its scalar counterpart.
template <int N>
struct Float {
    typename Raw<N>::F v;
    static constexpr int kLanes = N;
};

// Int32 lanes, for channel arithmetic (values far below 2^31, so signed and
// unsigned comparisons agree) and for the packed 32-bit pixel words (shifts
// are logical).
template <int N>
struct Int {
    typename Raw<N>::I v;
    static constexpr int kLanes = N;
};

template <int N>
LB_LANE Float<N> Splat(float x) {
    Float<N> r;
    r.v = typename Raw<N>::F{} + x;
    return r;
}
template <int N>
LB_LANE Int<N> SplatInt(int32_t x) {
    Int<N> r;
    r.v = typename Raw<N>::I{} + x;
    return r;
}

// Float arithmetic.
template <int N> LB_LANE Float<N> operator-(Float<N> a) { return {-a.v}; }  // flips the sign bit only
template <int N> LB_LANE Float<N> operator+(Float<N> a, Float<N> b) { return {a.v + b.v}; }
template <int N> LB_LANE Float<N> operator-(Float<N> a, Float<N> b) { return {a.v - b.v}; }
template <int N> LB_LANE Float<N> operator*(Float<N> a, Float<N> b) { return {a.v * b.v}; }
template <int N> LB_LANE Float<N> operator/(Float<N> a, Float<N> b) { return {a.v / b.v}; }
template <int N> LB_LANE Float<N> operator+(Float<N> a, float b) { return {a.v + b}; }
template <int N> LB_LANE Float<N> operator-(Float<N> a, float b) { return {a.v - b}; }
template <int N> LB_LANE Float<N> operator*(Float<N> a, float b) { return {a.v * b}; }
template <int N> LB_LANE Float<N> operator/(Float<N> a, float b) { return {a.v / b}; }
template <int N> LB_LANE Float<N> operator+(float a, Float<N> b) { return {a + b.v}; }
template <int N> LB_LANE Float<N> operator-(float a, Float<N> b) { return {a - b.v}; }
template <int N> LB_LANE Float<N> operator*(float a, Float<N> b) { return {a * b.v}; }
template <int N> LB_LANE Float<N> operator/(float a, Float<N> b) { return {a / b.v}; }

// The correctly rounded square root, lane by lane; the compiler turns the
// loop into sqrtps / fsqrt (the build has no errno to keep).
template <int N>
LB_LANE Float<N> Sqrt(Float<N> a) {
#if defined(__wasm_simd128__)
    // WebAssembly's compiler keeps the loop scalar; f32x4.sqrt is the same
    // correctly rounded root per lane.
    if constexpr (N == 4) return {__builtin_wasm_sqrt_f32x4(a.v)};
#endif
    Float<N> r;
    for (int i = 0; i < N; ++i) r.v[i] = __builtin_sqrtf(a.v[i]);
    return r;
}

// Float comparisons, ordered: false when either lane is NaN, as in C++.
template <int N> LB_LANE Mask<N> operator<(Float<N> a, Float<N> b) { return {a.v < b.v}; }
template <int N> LB_LANE Mask<N> operator<=(Float<N> a, Float<N> b) { return {a.v <= b.v}; }
template <int N> LB_LANE Mask<N> operator>(Float<N> a, Float<N> b) { return {a.v > b.v}; }
template <int N> LB_LANE Mask<N> operator>=(Float<N> a, Float<N> b) { return {a.v >= b.v}; }
template <int N> LB_LANE Mask<N> operator==(Float<N> a, Float<N> b) { return {a.v == b.v}; }
template <int N> LB_LANE Mask<N> operator<(Float<N> a, float b) { return {a.v < b}; }
template <int N> LB_LANE Mask<N> operator<=(Float<N> a, float b) { return {a.v <= b}; }
template <int N> LB_LANE Mask<N> operator>(Float<N> a, float b) { return {a.v > b}; }
template <int N> LB_LANE Mask<N> operator>=(Float<N> a, float b) { return {a.v >= b}; }

// Int arithmetic, wrapping like the scalar 32-bit forms.
template <int N> LB_LANE Int<N> operator+(Int<N> a, Int<N> b) { return {a.v + b.v}; }
template <int N> LB_LANE Int<N> operator-(Int<N> a, Int<N> b) { return {a.v - b.v}; }
template <int N> LB_LANE Int<N> operator*(Int<N> a, Int<N> b) { return {a.v * b.v}; }
template <int N> LB_LANE Int<N> operator&(Int<N> a, Int<N> b) { return {a.v & b.v}; }
template <int N> LB_LANE Int<N> operator|(Int<N> a, Int<N> b) { return {a.v | b.v}; }
template <int N> LB_LANE Int<N> operator+(Int<N> a, int32_t b) { return {a.v + b}; }
template <int N> LB_LANE Int<N> operator-(Int<N> a, int32_t b) { return {a.v - b}; }
template <int N> LB_LANE Int<N> operator-(int32_t a, Int<N> b) { return {a - b.v}; }
template <int N> LB_LANE Int<N> operator*(Int<N> a, int32_t b) { return {a.v * b}; }
template <int N> LB_LANE Int<N> operator&(Int<N> a, int32_t b) { return {a.v & b}; }
template <int N> LB_LANE Int<N> operator|(Int<N> a, int32_t b) { return {a.v | b}; }
template <int N> LB_LANE Int<N> operator+(int32_t a, Int<N> b) { return {a + b.v}; }
template <int N> LB_LANE Int<N> operator*(int32_t a, Int<N> b) { return {a * b.v}; }
template <int N> LB_LANE Int<N> operator<<(Int<N> a, int s) { return {a.v << s}; }
// Logical shift: the pixel word's alpha byte must not drag its sign in.
template <int N>
LB_LANE Int<N> operator>>(Int<N> a, int s) {
    return {typename Raw<N>::I(typename Raw<N>::U(a.v) >> s)};
}

// Integer division, for channel quotients only: a dividend 0 .. 2^24 - 1 and
// a divisor 1 .. 2^24 - 1, both exact as floats. The float quotient then
// truncates to the integer quotient: a quotient q that is not an integer
// lies at least 1/d below the next integer, while rounding moves it by at
// most q * 2^-24 = n / (d * 2^24) < 1/d. (Processors have no vector integer
// division; the channel tests check every 8-bit pair.)
template <int N>
LB_LANE Int<N> operator/(Int<N> n, Int<N> d) {
    typedef typename Raw<N>::F F;
    typedef typename Raw<N>::I I;
    return {__builtin_convertvector(__builtin_convertvector(n.v, F) / __builtin_convertvector(d.v, F), I)};
}

template <int N> LB_LANE Mask<N> operator<(Int<N> a, Int<N> b) { return {a.v < b.v}; }
template <int N> LB_LANE Mask<N> operator<=(Int<N> a, Int<N> b) { return {a.v <= b.v}; }
template <int N> LB_LANE Mask<N> operator>(Int<N> a, Int<N> b) { return {a.v > b.v}; }
template <int N> LB_LANE Mask<N> operator>=(Int<N> a, Int<N> b) { return {a.v >= b.v}; }
template <int N> LB_LANE Mask<N> operator==(Int<N> a, Int<N> b) { return {a.v == b.v}; }
template <int N> LB_LANE Mask<N> operator<(Int<N> a, int32_t b) { return {a.v < b}; }
template <int N> LB_LANE Mask<N> operator<=(Int<N> a, int32_t b) { return {a.v <= b}; }
template <int N> LB_LANE Mask<N> operator>(Int<N> a, int32_t b) { return {a.v > b}; }
template <int N> LB_LANE Mask<N> operator>=(Int<N> a, int32_t b) { return {a.v >= b}; }
template <int N> LB_LANE Mask<N> operator==(Int<N> a, int32_t b) { return {a.v == b}; }

template <int N> LB_LANE Mask<N> operator&(Mask<N> a, Mask<N> b) { return {a.v & b.v}; }
template <int N> LB_LANE Mask<N> operator|(Mask<N> a, Mask<N> b) { return {a.v | b.v}; }
template <int N> LB_LANE Mask<N> operator!(Mask<N> a) { return {~a.v}; }

// Per lane: a where the mask is set, else b. Written with bit operations so
// that no compiler has to guess a blend instruction's rule.
template <int N>
LB_LANE Float<N> Select(Mask<N> m, Float<N> a, Float<N> b) {
    typedef typename Raw<N>::I I;
    typedef typename Raw<N>::F F;
    const I bits = (m.v & I(a.v)) | (~m.v & I(b.v));
    return {F(bits)};
}
template <int N>
LB_LANE Int<N> Select(Mask<N> m, Int<N> a, Int<N> b) {
    return {(m.v & a.v) | (~m.v & b.v)};
}

// The larger of two int lanes. Integers have no NaN and no tie to break
// (equal values are the same value), so the processor's maximum instruction
// gives exactly the comparison and select.
template <int N>
LB_LANE Int<N> Max(Int<N> a, Int<N> b) {
    return {a.v > b.v ? a.v : b.v};
}

// True when the mask holds in every lane, or in none.
template <int N>
LB_LANE int32_t SignBits(Mask<N> m) {
#if defined(__AVX512DQ__)
    if constexpr (N == 16) return __builtin_ia32_cvtd2mask512(m.v);
#endif
#if defined(__AVX__)
    if constexpr (N == 8) return __builtin_ia32_movmskps256((typename Raw<8>::F)m.v);
#endif
#if defined(__SSE2__)
    if constexpr (N == 4) return __builtin_ia32_movmskps((typename Raw<4>::F)m.v);
#endif
#if defined(__wasm_simd128__)
    if constexpr (N == 4) return __builtin_wasm_bitmask_i32x4(m.v);
#endif
    int32_t bits = 0;
    for (int i = 0; i < N; ++i) bits |= (m.v[i] & 1) << i;
    return bits;
}
template <int N>
LB_LANE bool AllOf(Mask<N> m) {
    return SignBits(m) == (1 << N) - 1;
}
template <int N>
LB_LANE bool NoneOf(Mask<N> m) {
    return SignBits(m) == 0;
}
template <int N>
LB_LANE bool Any(Mask<N> m) {
    return SignBits(m) != 0;
}

template <int N>
LB_LANE Int<N> BitsOf(Float<N> a) {
    return {typename Raw<N>::I(a.v)};
}
template <int N>
LB_LANE Float<N> FloatFromBits(Int<N> a) {
    return {typename Raw<N>::F(a.v)};
}

// Conversions. Int to float is exact for the small values used here; float
// to int truncates toward zero and is used only where the value is known to
// lie well inside the int32 range, as in the scalar code.
template <int N>
LB_LANE Float<N> ToFloat(Int<N> a) {
    return {__builtin_convertvector(a.v, typename Raw<N>::F)};
}
template <int N>
LB_LANE Int<N> TruncateToInt(Float<N> a) {
    return {__builtin_convertvector(a.v, typename Raw<N>::I)};
}
// N packed pixel words, unaligned.
template <int N>
LB_LANE Int<N> LoadWords(const void* p) {
    Int<N> r;
    __builtin_memcpy(&r.v, p, sizeof(r.v));
    return r;
}
template <int N>
LB_LANE void StoreWords(void* p, Int<N> w) {
    __builtin_memcpy(p, &w.v, sizeof(w.v));
}

// Byte C (0 red .. 3 alpha) of every pixel word, as a channel value. (A
// byte shuffle would be one instruction instead of two, but measured
// slower: it needs its index in a register and competes with the packs.)
template <int C, int N>
LB_LANE Int<N> ByteOf(Int<N> words) {
    if constexpr (C == 3) return words >> 24;
    return (words >> (8 * C)) & 0xFF;
}

// Four channel values per pixel (each >= 0, below 2^31) to pixel words, every
// value above 255 becoming 255. On x86 the saturating packs clamp for free.
template <int N>
LB_LANE Int<N> PackBytes(Int<N> r, Int<N> g, Int<N> b, Int<N> a) {
#if defined(__AVX512BW__)
    if constexpr (N == 16) {
        // As the 8-lane form, per 128-bit quarter.
        const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(__m512i(r.v), __m512i(g.v)),
                                                  _mm512_packs_epi32(__m512i(b.v), __m512i(a.v)));
        const __m512i index = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
        return {typename Raw<16>::I(_mm512_shuffle_epi8(bytes, index))};
    }
#endif
#if defined(__AVX2__)
    if constexpr (N == 8) {
        typedef char B __attribute__((vector_size(32)));
        // Per 128-bit half: r0-3 g0-3 b0-3 a0-3, then transposed to pixels.
        const B bytes = B(__builtin_ia32_packuswb256(__builtin_ia32_packssdw256(r.v, g.v),
                                                     __builtin_ia32_packssdw256(b.v, a.v)));
        const B index = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
        return {typename Raw<8>::I(__builtin_ia32_pshufb256(bytes, index))};
    }
#endif
#if defined(__SSSE3__)
    if constexpr (N == 4) {
        typedef char B __attribute__((vector_size(16)));
        const B bytes = B(__builtin_ia32_packuswb128(__builtin_ia32_packssdw128(r.v, g.v),
                                                     __builtin_ia32_packssdw128(b.v, a.v)));
        const B index = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
        return {typename Raw<4>::I(__builtin_ia32_pshufb128(bytes, index))};
    }
#endif
#if defined(__SSE2__)
    if constexpr (N == 4) {
        typedef short H __attribute__((vector_size(16)));
        typedef int32_t D __attribute__((vector_size(16)));
        // r0-3 b0-3 and g0-3 a0-3 as int16 (the values fit), interleaved to
        // r g pairs and b a pairs, then to r g b a quads, then bytes.
        const H rb = __builtin_ia32_packssdw128(r.v, b.v);
        const H ga = __builtin_ia32_packssdw128(g.v, a.v);
        const D rg = D(__builtin_shufflevector(rb, ga, 0, 8, 1, 9, 2, 10, 3, 11));
        const D ba = D(__builtin_shufflevector(rb, ga, 4, 12, 5, 13, 6, 14, 7, 15));
        const H p01 = H(__builtin_shufflevector(rg, ba, 0, 4, 1, 5));
        const H p23 = H(__builtin_shufflevector(rg, ba, 2, 6, 3, 7));
        return {typename Raw<4>::I(__builtin_ia32_packuswb128(p01, p23))};
    }
#endif
#if defined(__wasm_simd128__)
    if constexpr (N == 4) {
        // The saturating narrows clamp as the x86 packs do: r0-3 g0-3 b0-3
        // a0-3 as bytes, then transposed to pixels.
        typedef unsigned char B __attribute__((vector_size(16)));
        const B bytes = B(__builtin_wasm_narrow_u_i8x16_i16x8(__builtin_wasm_narrow_s_i16x8_i32x4(r.v, g.v),
                                                              __builtin_wasm_narrow_s_i16x8_i32x4(b.v, a.v)));
        return {typename Raw<4>::I(__builtin_shufflevector(bytes, bytes, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15))};
    }
#endif
    const Int<N> c255 = SplatInt<N>(255);
    auto clamp = [&](Int<N> v) { return Select(v > 255, c255, v); };
    return clamp(r) | (clamp(g) << 8) | (clamp(b) << 16) | (clamp(a) << 24);
}

// The widest lane count this file is compiled for.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
inline constexpr int kWidest = 16;
#elif defined(__AVX2__)
inline constexpr int kWidest = 8;
#else
inline constexpr int kWidest = 4;
#endif

}  // namespace
}  // namespace layerblend::lanes
