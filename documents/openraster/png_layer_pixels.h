// The layers of an OpenRaster stack (a zip or a directory): one PNG file
// per layer, named by its src. Sizes come from the first bytes of each
// file; the whole file is read only to decode it.
#pragma once

#include <memory>

#include "core/layer_pixels.h"
#include "openraster/stack_source.h"
#include "png/png_rows.h"

namespace layerblend::documents {

class PngLayerPixels : public LayerPixels {
public:
    // A file larger than `limits` allow for a picture is refused before
    // anything of it is read, by Size as well as by Decode.
    PngLayerPixels(StackSource& source, const Limits& limits) : source_(source), limits_(limits) {}

    PictureSize Size(const StackNode& layer) override;
    Image Decode(const StackNode& layer, const Limits& limits) override;
    // The layer's rows, decoded as they are asked for, its PNG pulled from
    // the stack as far as they need: a layer is never held whole. Refused
    // as Decode refuses it when its header states a size above `limits`.
    // The source must outlive the decoder.
    std::unique_ptr<PngRowDecoder> OpenRows(const StackNode& layer, const Limits& limits);
    std::string Describe(const StackNode& layer) const override { return source_.Describe(layer.src); }

private:
    StackSource& source_;
    const Limits limits_;
};

}  // namespace layerblend::documents
