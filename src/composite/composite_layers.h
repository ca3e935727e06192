// Flattening a layer stack into a new canvas.
#pragma once

#include "composite/composite_result.h"
#include "host/native_array.h"

namespace layerblend::Compositing {

// Layer i is element i of three parallel views: layerPixels (the 64-bit
// address of its pixels, rows stored from the largest y down), layerRects
// (its IntRect on the canvas plane) and layerBlendModes (its int32 blend
// mode). The number of layers is the length of layerPixels; every element
// of layerRects counts for the canvas rectangle. Layers are applied from
// index 0, the bottom, upwards, and result is written once, at the end.
void CompositeLayers(const NativeArray* layerPixels, const NativeArray* layerRects,
                     const NativeArray* layerBlendModes, CompositeResult* result);

}  // namespace layerblend::Compositing
