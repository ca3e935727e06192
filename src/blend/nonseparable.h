// The four whole-colour modes: hue, saturation and luminosity mixed from the
// backdrop and the source in float, rounded back to 8 bits, then composited
// over the backdrop through the shared pixel frame.
#pragma once

#include "core/pixel.h"

namespace layerblend {
namespace PixelBlends {

#define LAYERBLEND_PIXEL_Plain(Name)
#define LAYERBLEND_PIXEL_Separable(Name)
#define LAYERBLEND_PIXEL_NonSeparable(Name) void Name(const Pixel32& backdrop, const Pixel32& source, Pixel32& result);
#define LAYERBLEND_MODE(value, Name, kind, channel) LAYERBLEND_PIXEL_##kind(Name)
#include "blend/modes.inc"
#undef LAYERBLEND_MODE
#undef LAYERBLEND_PIXEL_NonSeparable
#undef LAYERBLEND_PIXEL_Separable
#undef LAYERBLEND_PIXEL_Plain

}  // namespace PixelBlends
}  // namespace layerblend
