// Flattens an OpenRaster layer stack into one upright picture of the
// image's size.
//
// Each visible layer is decoded, its opacity applied with ScaleAlpha on its
// own copy, and the stack composited bottom up with CompositeLayers. A
// group (a nested stack) is flattened first, onto a canvas that covers its
// visible contents within the image, and then takes part as one layer with
// the group's composite-op and opacity. Hidden layers and groups are skipped.
#pragma once

#include "image.h"
#include "layer_pixels.h"
#include "size_limits.h"
#include "run_stats.h"
#include "stack.h"

namespace layerblend::cli {

// `image` names the picture in errors about the image's own size.
Image FlattenStack(const Stack& stack, LayerPixels& pixels, const std::string& image, const Limits& limits,
                   RunTimes& times);

}  // namespace layerblend::cli
