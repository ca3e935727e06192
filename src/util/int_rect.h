// The integer rectangle with which hosts place layers and the compositing
// job describes its canvas. It covers columns x .. x + width - 1 and rows
// y .. y + height - 1; width and height may be negative.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace layerblend {

struct IntRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(IntRect) == 16 && alignof(IntRect) == 4);
static_assert(offsetof(IntRect, x) == 0 && offsetof(IntRect, y) == 4);
static_assert(offsetof(IntRect, width) == 8 && offsetof(IntRect, height) == 12);

// Coordinate arithmetic is 32-bit two's complement and wraps on overflow;
// done in unsigned arithmetic, where wrapping is defined.
inline int32_t WrappingAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WrappingSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t WrappingMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

}  // namespace layerblend
