// Whole-buffer operations on Pixel32 images.
#pragma once

#include <stdint.h>

#include "core/pixel.h"
#include "host/native_array.h"

namespace layerblend::PixelBufferUtils {

// True when no pixel of the view has a non-zero alpha; stops reading at the
// first one that has.
bool IsFullyTransparent(const NativeArray* pixels);

// Reverses the row order of an image of size[0] (width) by size[1] (height)
// pixels in place, through a scratch array from the host that is given back
// before the call returns.
void FlipVertically(Pixel32* pixels, int32_t length, const int32_t* size);

// Multiplies every pixel's alpha by opacity (not clamped: the low 8 bits of
// the truncated product are kept); the colour bits stay as they are.
void ScaleAlpha(const NativeArray* pixels, float opacity);

}  // namespace layerblend::PixelBufferUtils
