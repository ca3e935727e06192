// Where the flattener finds each layer's pixels. An OpenRaster stack names
// a PNG file per layer; other layered formats keep their pixels in their
// own form. The flattener asks every visible layer's size first, before
// anything is decoded, so that an oversized stack is refused at once, and
// then reads layers (and masks) a run of rows at a time, never whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/failure.h"
#include "core/image.h"
#include "core/mask_plane.h"
#include "core/row_source.h"
#include "core/stack.h"

namespace layerblend::documents {

struct PictureSize {
    int64_t width = 0;
    int64_t height = 0;
};

class LayerPixels {
public:
    virtual ~LayerPixels() = default;
    // The layer's stated size, read from its header alone without decoding;
    // an input error naming the layer when it cannot be read. 0 x 0: the
    // layer has no pixels (it draws nothing).
    virtual PictureSize Size(const StackNode& layer) = 0;
    // The layer's pixels as stored, at its stated size: straight RGBA rows
    // from the top, no mask applied. Every method may be called from
    // several threads at once, for different nodes.
    virtual std::unique_ptr<RowSource> OpenRows(const StackNode& layer, const Limits& limits) = 0;
    // A node's mask (a layer's, a group's or an adjustment's, for a node
    // whose `mask` is set): its rectangle and outside value, without its
    // values; then its values, one byte a pixel, rows from the top of that
    // rectangle.
    virtual MaskPlane MaskShape(const StackNode& node, const Limits& limits) {
        (void)limits;
        InputError(Describe(node), "has no mask");
    }
    virtual std::unique_ptr<RowSource> OpenMaskRows(const StackNode& node, const Limits& limits) {
        (void)limits;
        InputError(Describe(node), "has no mask");
    }
    // How errors name the layer ("garden.ora:data/sky.png").
    virtual std::string Describe(const StackNode& layer) const = 0;

    // The whole layer, and a whole mask, read through those; each is
    // refused as a picture that does not fit the limits.
    Image Decode(const StackNode& layer, const Limits& limits);
    MaskPlane Mask(const StackNode& node, const Limits& limits);
};

}  // namespace layerblend::documents
