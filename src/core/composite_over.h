// Source-over, the step that ends every pixel blend, and the frame that all
// blends except Normal share.
#pragma once

#include "core/pixel.h"

namespace layerblend {

// True only for the pixel whose four bytes are 0. Defined as a float sum of
// squared unit values below 1e-5 squared; the smallest non-zero sum is
// (1/255)^2, about 1.5e-5, so the test is exactly a test of the word.
inline bool IsEmptyPixel(const Pixel32& p) { return Word(p) == 0u; }

// Lays the blended colour (xr, xg, xb) over backdrop with source alpha sa.
// Writes result whole as (0, 0, 0, Ar) first and then red, green, blue,
// re-reading the backdrop after each write, so an aliased result behaves
// exactly as the written order says.
void CompositeOver(const Pixel32& backdrop, uint32_t sa, uint32_t xr, uint32_t xg, uint32_t xb,
                   Pixel32& result);

// The frame of every blend but Normal: the result is cleared before either
// input is read, and an empty backdrop returns the source bit for bit
// (CompositeOver would lower a colour by one). Colour maps the two pixels to
// the blended colour.
template <Rgb8 (*Colour)(const Pixel32& backdrop, const Pixel32& source)>
void BlendFrame(const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {
    result = Pixel32{};
    if (IsEmptyPixel(backdrop)) {
        result = FromWord(Word(source));
        return;
    }
    const Rgb8 x = Colour(backdrop, source);
    CompositeOver(backdrop, source.a, x.r, x.g, x.b, result);
}

namespace PixelBlends {

// Plain source-over with the source's own colour: no clearing and no
// empty-backdrop rule, so an empty backdrop goes through the arithmetic.
void Normal(const Pixel32& backdrop, const Pixel32& source, Pixel32& result);

}  // namespace PixelBlends
}  // namespace layerblend
