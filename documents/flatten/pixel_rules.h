// The per-pixel arithmetic of the flatten's own rules, in one place. All
// of it is exact integer arithmetic on bytes; every blend and every
// opacity goes through the blend library instead.
#pragma once

#include <cstdint>

#include <layerblend/layerblend.h>

namespace layerblend::documents {

// Colour under alpha 0 means nothing in PNG, OpenRaster or Photoshop files,
// but the blend library takes every non-empty pixel as a backdrop: the
// zero word in its place.
// Taken on a pixel read as one little-endian word, alpha its top byte, so
// that a loop of it runs on vectors.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a pixel's word has alpha in its top byte");
inline uint32_t WithoutHiddenColour(uint32_t rgba) { return rgba >> 24 ? rgba : 0; }

// An alpha a under a mask value m: round(a x m / 255). a x m / 255 is never
// a half (255 is odd), so adding 127 rounds.
inline uint8_t MaskedAlpha(uint8_t a, uint8_t m) { return uint8_t((uint32_t(a) * m + 127) / 255); }

// An opacity byte o under a fill byte f, the same rounding.
inline uint8_t OpacityTimesFill(uint8_t o, uint8_t f) { return MaskedAlpha(o, f); }

inline Pixel32 Opaque(Pixel32 p) { return Pixel32{p.r, p.g, p.b, 255}; }

// The colour of `p` with the alpha of `alpha` (the zero word where that is 0).
inline Pixel32 WithAlphaOf(Pixel32 p, Pixel32 alpha) {
    return alpha.a == 0 ? Pixel32{0, 0, 0, 0} : Pixel32{p.r, p.g, p.b, alpha.a};
}

// 255 - c on each colour, with `weight` as alpha: what an Invert layer lays
// over the pixel.
inline Pixel32 Inverted(Pixel32 p, uint8_t weight) {
    return Pixel32{uint8_t(255 - p.r), uint8_t(255 - p.g), uint8_t(255 - p.b), weight};
}

}  // namespace layerblend::documents
