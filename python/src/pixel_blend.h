// Pixelwise blends of two runs of pixels through the library's
// CompositeLayers: the pixel i of the result is the pixel blend of the mode
// applied to backdrop pixel i and source pixel i, exactly as the mode's
// pixel entry point gives it, at the speed of the library's row kernels.
#pragma once

#include <layerblend/layerblend.h>

#include <cstddef>
#include <cstdint>

namespace layerblend::python {

// `result` may not overlap either input. A failure the library raises
// arrives as the host's hostsim::HostError; nothing is left allocated.
void BlendPixels(const LayerblendApi& api, int32_t mode, const Pixel32* backdrop, const Pixel32* source,
                 Pixel32* result, size_t count);

}  // namespace layerblend::python
