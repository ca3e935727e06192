// Flattens a layer stack into one upright picture of the image's size. The
// stack says where each layer goes and how it is composited; `layers`
// gives its pixels (PNG files of an OpenRaster stack, or another format's
// own).
//
// Every visible layer's size is read first, from its header alone, and a
// stack the limits refuse is refused before anything is decoded. Then each
// stack (the image, and every group: a nested stack) is composited bottom
// up in batches of consecutive layers: a batch is decoded on worker
// threads, largest layer first, each layer's opacity applied with
// ScaleAlpha on its own pixels; the batch is composited onto the canvas so
// far with CompositeLayers in horizontal bands on the threads; and its
// pixels are freed before the next batch is decoded. So memory holds the
// canvas and a batch, however many layers there are. A group is flattened
// onto a canvas of its own that covers its visible contents within the
// image, and then takes part as one layer with the group's composite-op and
// opacity. Hidden layers and groups are skipped.
//
// A failure is the one the first failing layer in stack order (bottom up,
// a group's contents in place of the group) gives, whatever order the
// threads finish in.
#pragma once

#include <functional>
#include <string>

#include "core/layer_pixels.h"
#include "core/stack.h"

namespace layerblend::documents {

struct FlattenStackOptions {
    Limits limits;
    int threads = 1;  // worker threads; 1 runs everything on the calling thread
    // Optional: called as each layer is decoded (from the worker threads),
    // with the layer's file or name.
    std::function<void(const std::string& layer)> layerDecoded;
};

Image FlattenStack(const Stack& stack, LayerPixels& layers, const FlattenStackOptions& options, RunTimes& times);

// The visible layers of a stack, those in visible groups included.
int64_t VisibleLayerCount(const Stack& stack);

}  // namespace layerblend::documents
