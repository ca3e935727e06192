#include "png/png_filter.h"

#include <cstdlib>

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

}  // namespace

PngFilter FilterRow(const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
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
    int best = 0;
    for (int t = 1; t < 5; ++t)
        if (cost[t] < cost[best]) best = t;
    const PngFilter type = PngFilter(best);
    out[0] = uint8_t(type);
    switch (type) {
    case PngFilter::None: WriteFiltered<PngFilter::None>(row, above, bytes, out + 1); break;
    case PngFilter::Sub: WriteFiltered<PngFilter::Sub>(row, above, bytes, out + 1); break;
    case PngFilter::Up: WriteFiltered<PngFilter::Up>(row, above, bytes, out + 1); break;
    case PngFilter::Average: WriteFiltered<PngFilter::Average>(row, above, bytes, out + 1); break;
    case PngFilter::Paeth: WriteFiltered<PngFilter::Paeth>(row, above, bytes, out + 1); break;
    }
    return type;
}

}  // namespace layerblend::documents
