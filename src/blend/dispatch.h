// Blend mode values and the dispatch from a value to its pixel blend.
#pragma once

#include <stdint.h>

#include "core/pixel.h"

namespace layerblend {

// The 32-bit value stored per layer. Any value outside 0..18 means Normal.
enum class BlendMode : int32_t {
#define LAYERBLEND_MODE(value, Name, kind, channel) Name = value,
#include "blend/modes.inc"
#undef LAYERBLEND_MODE
};

namespace PixelBlends {

// Runs the pixel blend that mode selects; the same functions as behind the
// entry points. Values 1..18 pick their blend, which clears the result and
// applies the empty-backdrop rule itself; every other value, 0 and negative
// ones included, is plain source-over.
void Apply(int32_t mode, const Pixel32& backdrop, const Pixel32& source, Pixel32& result);

}  // namespace PixelBlends
}  // namespace layerblend
