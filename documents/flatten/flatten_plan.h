// What the flattener knows of a stack before it decodes anything: every
// visible layer's size (from its header) and every mask's rectangle, what
// each part of the stack is (a layer, a group with a canvas of its own, a
// pass-through group, a clipping group, an Invert layer), what of each
// shows inside the image, and the order in which the layers and masks are
// read, which is the order in which their failures count.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/layer_pixels.h"
#include "core/stack.h"

namespace layerblend::documents {

struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    int64_t Width() const { return Empty() ? 0 : right - left; }
    int64_t Height() const { return Empty() ? 0 : bottom - top; }
    int64_t Pixels() const { return Width() * Height(); }
};

Box Intersect(const Box& a, const Box& b);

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
    bool clipBase = false;            // a layer that is a clipping group's base: its opacity is the group's
    std::optional<MaskPlane> mask;    // its mask's rectangle and outside value (no values), when it is masked
    int64_t unit = -1;                // its reading's place in FlattenPlan::units (a layer's; a mask's)
    std::vector<PlanPart> children;   // a group's visible members, bottom first; a clip's base and members

    bool IsLayer() const { return kind == PartKind::Layer; }
    // Members start after the base in a clipping group.
    size_t FirstMember() const { return kind == PartKind::Clip ? 1 : 0; }
    // Composited onto the canvas so far rather than made as a picture.
    bool WorksOnCanvas() const { return kind == PartKind::PassThrough || kind == PartKind::Invert; }
    // A layer with pixels to read (a layer of 0 x 0 draws nothing).
    bool HasPixels() const { return IsLayer() && !(size.width == 0 && size.height == 0); }
};

// What is read for a stack, in stack order (bottom up, a group's members
// in its place and its mask after them): each layer's pixels with its
// mask, and the masks of groups and Invert layers on their own.
struct PlanUnit {
    PlanPart* part = nullptr;
    bool pixels = false;  // a layer's pixels (and its mask); else only the part's mask
};

struct FlattenPlan {
    PlanPart image;                 // the image's own stack: its canvas is the whole image
    std::vector<PlanPart*> layers;  // every visible layer, in stack order (bottom up, depth first)
    std::vector<PlanUnit> units;
};

// Reads every visible layer's size and every mask's rectangle (on
// `threads` threads) and refuses a picture above the limits (`check`
// says how: as a whole picture, or as one read a run of rows at a time);
// then finds what shows. The first failing layer in stack order is the
// one reported.
//
// A pass-through group at full opacity without a mask gives its members
// to its parent; nodes clipped to a base become one clipping group, whose
// base is hidden when the base is.
using SizeCheck = void (*)(const std::string& where, int64_t w, int64_t h, const Limits& limits);
FlattenPlan PlanFlatten(const Stack& stack, LayerPixels& layers, const Limits& limits, SizeCheck check, int threads);

}  // namespace layerblend::documents
