// Where the flattener finds each layer's pixels. An OpenRaster stack names
// a PNG file per layer; other layered formats keep their pixels in their
// own form. The flattener asks every visible layer's size first, before
// anything is decoded, so that an oversized stack is refused at once, and
// then decodes layers on worker threads.
#pragma once

#include <cstdint>
#include <string>

#include "core/image.h"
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
    // an input error naming the layer when it cannot be read.
    virtual PictureSize Size(const StackNode& layer) = 0;
    // The layer's pixels: straight RGBA, rows from the top. Size and Decode
    // may be called from several threads at once, for different layers.
    virtual Image Decode(const StackNode& layer, const Limits& limits) = 0;
    // How errors name the layer ("garden.ora:data/sky.png").
    virtual std::string Describe(const StackNode& layer) const = 0;
};

}  // namespace layerblend::documents
