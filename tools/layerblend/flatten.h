// Flattens a layer stack into one upright picture of the image's size. The
// stack says where each layer goes and how it is composited; `layers`
// gives its pixels (PNG files of an OpenRaster stack, or another format's
// own).
//
// Each visible layer is decoded, its opacity applied with ScaleAlpha on its
// own copy, and the stack composited bottom up with CompositeLayers. A
// group (a nested stack) is flattened first, onto a canvas that covers its
// visible contents within the image, and then takes part as one layer with
// the group's composite-op and opacity. Hidden layers and groups are skipped.
#pragma once

#include "image.h"
#include "size_limits.h"
#include "run_stats.h"
#include "stack.h"
#include "layer_pixels.h"

namespace layerblend::cli {

struct FlattenOptions {
    Limits limits;
    int threads = 1;  // worker threads; 1 runs everything on the calling thread
};

Image FlattenStack(const Stack& stack, LayerPixels& layers, const FlattenOptions& options, RunTimes& times);

}  // namespace layerblend::cli
