#include "png/png_filter.h"

#include <cstdlib>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace layerblend::documents {
namespace {

constexpr size_t kPixelBytes = 4;

// The predictor that picks whichever of left, up and upper-left is closest
// to left + up - upper-left, preferring them in that order on ties.
inline uint8_t Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c);          // |p - a| with p = a + b - c
    const int pb = std::abs(a - c);          // |p - b|
    const int pc = std::abs(a + b - 2 * c);  // |p - c|
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return pb <= pc ? uint8_t(b) : uint8_t(c);
}

// The byte filter `kType` makes of x, given left a, up b and upper-left c.
template <PngFilter kType>
inline uint8_t Filtered(int x, int a, int b, int c) {
    if constexpr (kType == PngFilter::Sub) return uint8_t(x - a);
    if constexpr (kType == PngFilter::Up) return uint8_t(x - b);
    if constexpr (kType == PngFilter::Average) return uint8_t(x - ((a + b) >> 1));
    if constexpr (kType == PngFilter::Paeth) return uint8_t(x - Paeth(a, b, c));
    return uint8_t(x);
}

// The magnitude of a filtered byte read as a signed value.
inline uint32_t Cost(uint8_t v) { return v < 128 ? v : 256u - v; }

// Calls f(i, x, a, b, c) for every byte of the row: the byte, its left
// neighbour in the same channel, the byte above and the one above-left,
// the neighbours outside the picture being zero. The edges are split off
// so that the body of the loop has no tests.
template <bool kHasAbove, class F>
inline void ForEachByte(const uint8_t* row, const uint8_t* above, size_t bytes, F&& f) {
    const size_t head = bytes < kPixelBytes ? bytes : kPixelBytes;
    for (size_t i = 0; i < head; ++i) f(i, row[i], 0, kHasAbove ? above[i] : 0, 0);
    for (size_t i = head; i < bytes; ++i)
        f(i, row[i], row[i - kPixelBytes], kHasAbove ? above[i] : 0, kHasAbove ? above[i - kPixelBytes] : 0);
}

template <class F>
inline void ForEachByte(const uint8_t* row, const uint8_t* above, size_t bytes, F&& f) {
    if (above)
        ForEachByte<true>(row, above, bytes, f);
    else
        ForEachByte<false>(row, above, bytes, f);
}

template <PngFilter kType>
void WriteFiltered(const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
    ForEachByte(row, above, bytes, [&](size_t i, int x, int a, int b, int c) { out[i] = Filtered<kType>(x, a, b, c); });
}

// The filter of least cost (the lower type on a tie) as the row's first
// byte, and `write(type)` to write the row with it, the type given as a
// std::integral_constant so that each writer is compiled for it.
template <class Write>
PngFilter WriteCheapest(const uint64_t cost[5], uint8_t* out, Write&& write) {
    int best = 0;
    for (int t = 1; t < 5; ++t)
        if (cost[t] < cost[best]) best = t;
    const PngFilter type = PngFilter(best);
    out[0] = uint8_t(type);
    switch (type) {
    case PngFilter::None: write(std::integral_constant<PngFilter, PngFilter::None>()); break;
    case PngFilter::Sub: write(std::integral_constant<PngFilter, PngFilter::Sub>()); break;
    case PngFilter::Up: write(std::integral_constant<PngFilter, PngFilter::Up>()); break;
    case PngFilter::Average: write(std::integral_constant<PngFilter, PngFilter::Average>()); break;
    case PngFilter::Paeth: write(std::integral_constant<PngFilter, PngFilter::Paeth>()); break;
    }
    return type;
}

#if defined(__x86_64__)
// The same with 32 bytes at a time. The first pixel (no left neighbour) and
// the bytes past the last whole vector go through the plain code; Paeth's
// distances need nine bits, so its predictor is found on 16-bit lanes.
#define LB_AVX2 __attribute__((target("avx2")))

struct Vectors {
    __m256i x, a, b, c;
};

LB_AVX2 inline __m256i At(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

LB_AVX2 inline Vectors Load(const uint8_t* row, const uint8_t* above, size_t i) {
    Vectors v;
    v.x = At(row + i);
    v.a = At(row + i - kPixelBytes);
    v.b = above ? At(above + i) : _mm256_setzero_si256();
    v.c = above ? At(above + i - kPixelBytes) : _mm256_setzero_si256();
    return v;
}

LB_AVX2 inline __m256i AverageFloor(__m256i a, __m256i b) {
    // avg_epu8 rounds up; the low bit of a ^ b says when it did.
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

LB_AVX2 inline __m256i PaethHalf(__m256i a, __m256i b, __m256i c) {
    const __m256i pa = _mm256_abs_epi16(_mm256_sub_epi16(b, c));
    const __m256i pb = _mm256_abs_epi16(_mm256_sub_epi16(a, c));
    const __m256i pc = _mm256_abs_epi16(_mm256_add_epi16(_mm256_sub_epi16(b, c), _mm256_sub_epi16(a, c)));
    // a when pa <= pb and pa <= pc, else b when pb <= pc, else c.
    const __m256i notA = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
    const __m256i bOrC = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc));
    return _mm256_blendv_epi8(a, bOrC, notA);
}

LB_AVX2 inline __m256i PaethPredictor(const Vectors& v) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = PaethHalf(_mm256_unpacklo_epi8(v.a, zero), _mm256_unpacklo_epi8(v.b, zero), _mm256_unpacklo_epi8(v.c, zero));
    const __m256i hi = PaethHalf(_mm256_unpackhi_epi8(v.a, zero), _mm256_unpackhi_epi8(v.b, zero), _mm256_unpackhi_epi8(v.c, zero));
    return _mm256_packus_epi16(lo, hi);
}

template <PngFilter kType>
LB_AVX2 inline __m256i FilteredVector(const Vectors& v) {
    if constexpr (kType == PngFilter::Sub) return _mm256_sub_epi8(v.x, v.a);
    if constexpr (kType == PngFilter::Up) return _mm256_sub_epi8(v.x, v.b);
    if constexpr (kType == PngFilter::Average) return _mm256_sub_epi8(v.x, AverageFloor(v.a, v.b));
    if constexpr (kType == PngFilter::Paeth) return _mm256_sub_epi8(v.x, PaethPredictor(v));
    return v.x;
}

// |v| of each byte read as signed, summed into the four 64-bit lanes.
LB_AVX2 inline __m256i AddCost(__m256i sum, __m256i v) {
    const __m256i magnitude = _mm256_min_epu8(v, _mm256_sub_epi8(_mm256_setzero_si256(), v));
    return _mm256_add_epi64(sum, _mm256_sad_epu8(magnitude, _mm256_setzero_si256()));
}

LB_AVX2 inline uint64_t Total(__m256i sum) {
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

template <PngFilter kType>
LB_AVX2 void WriteFilteredAvx2(const uint8_t* row, const uint8_t* above, size_t bytes, size_t body, uint8_t* out) {
    for (size_t i = 0; i < kPixelBytes; ++i) out[i] = Filtered<kType>(row[i], 0, above ? above[i] : 0, 0);
    for (size_t i = kPixelBytes; i < body; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), FilteredVector<kType>(Load(row, above, i)));
    for (size_t i = body; i < bytes; ++i)
        out[i] = Filtered<kType>(row[i], row[i - kPixelBytes], above ? above[i] : 0, above ? above[i - kPixelBytes] : 0);
}

LB_AVX2 PngFilter FilterRowAvx2(const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
    // Whole vectors from the second pixel on; the rest byte by byte.
    const size_t body = kPixelBytes + (bytes - kPixelBytes) / 32 * 32;
    __m256i sums[5] = {};
    for (size_t i = kPixelBytes; i < body; i += 32) {
        const Vectors v = Load(row, above, i);
        sums[0] = AddCost(sums[0], FilteredVector<PngFilter::None>(v));
        sums[1] = AddCost(sums[1], FilteredVector<PngFilter::Sub>(v));
        sums[2] = AddCost(sums[2], FilteredVector<PngFilter::Up>(v));
        sums[3] = AddCost(sums[3], FilteredVector<PngFilter::Average>(v));
        sums[4] = AddCost(sums[4], FilteredVector<PngFilter::Paeth>(v));
    }
    uint64_t cost[5];
    for (int t = 0; t < 5; ++t) cost[t] = Total(sums[t]);
    const auto plain = [&](size_t i, int x, int a, int b, int c) {
        cost[0] += Cost(Filtered<PngFilter::None>(x, a, b, c));
        cost[1] += Cost(Filtered<PngFilter::Sub>(x, a, b, c));
        cost[2] += Cost(Filtered<PngFilter::Up>(x, a, b, c));
        cost[3] += Cost(Filtered<PngFilter::Average>(x, a, b, c));
        cost[4] += Cost(Filtered<PngFilter::Paeth>(x, a, b, c));
        (void)i;
    };
    for (size_t i = 0; i < kPixelBytes; ++i) plain(i, row[i], 0, above ? above[i] : 0, 0);
    for (size_t i = body; i < bytes; ++i)
        plain(i, row[i], row[i - kPixelBytes], above ? above[i] : 0, above ? above[i - kPixelBytes] : 0);
    return WriteCheapest(cost, out, [&](auto type) {
        WriteFilteredAvx2<decltype(type)::value>(row, above, bytes, body, out + 1);
    });
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

bool FilterRowIsVectorised() {
#if defined(__x86_64__)
    return kHaveAvx2;
#else
    return false;
#endif
}

PngFilter FilterRow(const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
#if defined(__x86_64__)
    if (kHaveAvx2 && bytes > kPixelBytes) return FilterRowAvx2(row, above, bytes, out);
#endif
    return FilterRowPlain(row, above, bytes, out);
}

PngFilter FilterRowPlain(const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
    // One pass totals the cost of all five filters; a second writes the
    // cheapest. A 64-bit total cannot overflow for any row a PNG can hold.
    uint64_t cost[5] = {};
    ForEachByte(row, above, bytes, [&](size_t, int x, int a, int b, int c) {
        cost[0] += Cost(Filtered<PngFilter::None>(x, a, b, c));
        cost[1] += Cost(Filtered<PngFilter::Sub>(x, a, b, c));
        cost[2] += Cost(Filtered<PngFilter::Up>(x, a, b, c));
        cost[3] += Cost(Filtered<PngFilter::Average>(x, a, b, c));
        cost[4] += Cost(Filtered<PngFilter::Paeth>(x, a, b, c));
    });
    return WriteCheapest(cost, out, [&](auto type) { WriteFiltered<decltype(type)::value>(row, above, bytes, out + 1); });
}

}  // namespace layerblend::documents
