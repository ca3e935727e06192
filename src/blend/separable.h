// The separable modes in their two forms: ChannelBlends applies a mode's
// formula to one pair of 8-bit channels, PixelBlends runs it on red, green
// and blue through the shared pixel frame and source-over.
#pragma once

#include <stdint.h>

#include "core/pixel.h"

namespace layerblend {
namespace ChannelBlends {

#define LAYERBLEND_CHANNEL_None(Name)
#define LAYERBLEND_CHANNEL_Channel(Name) uint8_t Name(uint8_t backdrop, uint8_t source);
#define LAYERBLEND_MODE(value, Name, kind, channel) LAYERBLEND_CHANNEL_##channel(Name)
#include "blend/modes.inc"
#undef LAYERBLEND_MODE
#undef LAYERBLEND_CHANNEL_Channel
#undef LAYERBLEND_CHANNEL_None

// Divide's quotient with no guard and no clamp, returned whole (0..65025);
// a divisor of 0 gives 0.
uint32_t DivideUnclamped(uint8_t backdrop, uint8_t source);

}  // namespace ChannelBlends

namespace PixelBlends {

#define LAYERBLEND_PIXEL_Plain(Name)
#define LAYERBLEND_PIXEL_NonSeparable(Name)
#define LAYERBLEND_PIXEL_Separable(Name) void Name(const Pixel32& backdrop, const Pixel32& source, Pixel32& result);
#define LAYERBLEND_MODE(value, Name, kind, channel) LAYERBLEND_PIXEL_##kind(Name)
#include "blend/modes.inc"
#undef LAYERBLEND_MODE
#undef LAYERBLEND_PIXEL_Separable
#undef LAYERBLEND_PIXEL_NonSeparable
#undef LAYERBLEND_PIXEL_Plain

}  // namespace PixelBlends
}  // namespace layerblend
