// The packed pixel and the integer forms shared by every blend.
#pragma once

#include <stdint.h>

namespace layerblend {

// Straight (not premultiplied) RGBA, byte 0 red .. byte 3 alpha: as a little
// endian word, red is bits 0-7 and alpha bits 24-31.
struct alignas(4) Pixel32 {
    uint8_t r, g, b, a;
};
static_assert(sizeof(Pixel32) == 4, "Pixel32 is one packed 32-bit word");

inline uint32_t Word(const Pixel32& p) { return __builtin_bit_cast(uint32_t, p); }
inline Pixel32 FromWord(uint32_t w) { return __builtin_bit_cast(Pixel32, w); }

// The colour channels of a blended result, before source-over.
struct Rgb8 {
    uint8_t r, g, b;
};

}  // namespace layerblend
