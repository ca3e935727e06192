// The pixels of an OpenRaster stack's layers: each layer a PNG file in the
// archive or directory.
#pragma once

#include "layer_pixels.h"
#include "stack_source.h"

namespace layerblend::cli {

class OraLayerPixels : public LayerPixels {
public:
    OraLayerPixels(StackSource& source, const Limits& limits) : source_(source), limits_(limits) {}
    // Reads the layer's PNG header (the file is read again to decode it).
    PictureSize Size(const StackNode& layer) override;
    Image Decode(const StackNode& layer, const Limits& limits) override;
    std::string Describe(const StackNode& layer) const override { return source_.Describe(layer.src); }

private:
    StackSource& source_;
    const Limits& limits_;
};

}  // namespace layerblend::cli
