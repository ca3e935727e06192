// What the flattener knows of a stack before it decodes anything: every
// visible layer's size (from its header), what each part of the stack is
// (a layer, a group with a canvas of its own, a pass-through group, a
// clipping group, an Invert layer), what of each shows inside the image,
// and how each stack is cut into batches so that the pixels in flight at
// once stay within the limit.
//
// Pixels in flight, while a stack's batch is decoded and composited: the
// canvases of the enclosing stacks (each built so far), this stack's
// canvas (a clipping group's twice: its base and its canvas), the groups
// of the batch and the batch's decoded layers (at their full decoded size:
// a layer is cut to the image in place).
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

enum class PartKind {
    Layer,
    Group,        // composited onto a canvas of its own, then as one layer
    PassThrough,  // composited onto a copy of the canvas so far, laid back with Normal
    Clip,         // a base and the nodes clipped to it: children[0] is the base
    Invert,       // inverts the canvas so far
};

struct PlanPart {
    const StackNode* node = nullptr;  // the layer, group or Invert; a clipping group's base; null for the image
    PartKind kind = PartKind::Group;
    int64_t x = 0, y = 0;             // a layer's top-left corner in the image, y down
    PictureSize size;                 // a layer's stated size
    Box shown;                        // what it draws on: a layer's part in the image, a canvas (empty: nothing)
    bool coversCanvas = false;        // draws on all of the canvas it is composited onto (an Invert layer)
    std::vector<PlanPart> children;   // a group's visible members, bottom first; a clip's base and members
    std::vector<size_t> batchEnds;    // members composited together: [first, e0), [e0, e1), ...

    bool IsLayer() const { return kind == PartKind::Layer; }
    // Members start after the base in a clipping group.
    size_t FirstMember() const { return kind == PartKind::Clip ? 1 : 0; }
    // Composited onto the canvas so far rather than made as a picture.
    bool WorksOnCanvas() const { return kind == PartKind::PassThrough || kind == PartKind::Invert; }
    // What it holds in flight once decoded or flattened.
    int64_t InFlight() const {
        return IsLayer() ? size.width * size.height : kind == PartKind::Invert ? 0 : shown.Pixels();
    }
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
// limits.PixelsInFlight(); a pass-through group and an Invert layer are a
// batch of their own. A stack that cannot stay within that even one member
// at a time is refused, naming the layer that does not fit. The first
// failing layer in stack order is the one reported.
//
// A pass-through group at full opacity without a mask gives its members
// to its parent; nodes clipped to a base become one clipping group, whose
// base is hidden when the base is.
FlattenPlan PlanFlatten(const Stack& stack, LayerPixels& layers, const Limits& limits, int64_t batchPixels,
                        int threads);

}  // namespace layerblend::documents
