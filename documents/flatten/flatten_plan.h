// What the flattener knows of a stack before it decodes anything: every
// visible layer's size (from its header), what of each layer and group
// shows inside the image, and how each stack is cut into batches so that
// the pixels in flight at once stay within the limit.
//
// Pixels in flight, while a stack's batch is decoded and composited: the
// canvases of the enclosing stacks (each built so far), this stack's
// canvas, the flattened groups of the batch and the batch's decoded layers
// (at their full decoded size: a layer is cut to the image in place).
#pragma once

#include <cstdint>
#include <vector>

#include "core/layer_pixels.h"
#include "core/stack.h"

namespace layerblend::documents {

struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    int64_t Pixels() const { return Empty() ? 0 : (right - left) * (bottom - top); }
};

struct PlanPart {
    const StackNode* node = nullptr;  // null for the image's own stack
    bool isGroup = false;
    int64_t x = 0, y = 0;             // a layer's top-left corner in the image, y down
    PictureSize size;                 // a layer's stated size
    Box shown;                        // what shows in the image: a layer's part, a group's canvas (empty: nothing)
    std::vector<PlanPart> children;   // a group's visible members, bottom first
    std::vector<size_t> batchEnds;    // a group's members composited together: [0, e0), [e0, e1), ...

    // What it holds in flight once decoded or flattened.
    int64_t InFlight() const { return isGroup ? shown.Pixels() : size.width * size.height; }
};

struct FlattenPlan {
    PlanPart image;                  // the image's own stack: its canvas is the whole image
    std::vector<PlanPart*> layers;  // every visible layer, in stack order (bottom up, depth first)
    int64_t peakInFlight = 0;        // the most pixels in flight at once
};

// Reads every visible layer's size (on `threads` threads) and refuses a
// picture above the limits; then finds what shows and cuts every stack into
// batches of consecutive members holding at most `batchPixels` (a single
// member may hold more) and, with the canvases below them, at most
// limits.PixelsInFlight(). A stack that cannot stay within that even one
// member at a time is refused, naming the layer that does not fit. The
// first failing layer in stack order is the one reported.
FlattenPlan PlanFlatten(const Stack& stack, LayerPixels& layers, const Limits& limits, int64_t batchPixels,
                        int threads);

}  // namespace layerblend::documents
