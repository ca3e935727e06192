// The layers of an OpenRaster stack (a zip or a directory): one PNG file
// per layer, named by its src. Sizes come from the first bytes of each
// file; a layer is decoded row by row, its PNG pulled from the stack as
// far as the rows need, and never held whole.
#pragma once

#include <memory>

#include "core/layer_pixels.h"
#include "openraster/stack_source.h"

namespace layerblend::documents {

class PngLayerPixels : public LayerPixels {
public:
    // A file larger than `limits` allow for a picture is refused before
    // anything of it is read, by Size as well as by OpenRows.
    PngLayerPixels(StackSource& source, const Limits& limits) : source_(source), limits_(limits) {}

    PictureSize Size(const StackNode& layer) override;
    // Read in order. Refused when its header states a size the limits do
    // not allow. The source must outlive the rows.
    std::unique_ptr<RowSource> OpenRows(const StackNode& layer, const Limits& limits) override;
    std::string Describe(const StackNode& layer) const override { return source_.Describe(layer.src); }

private:
    StackSource& source_;
    const Limits limits_;
};

// The PNG file `name` of the stack, decoded row by row as it is read.
std::unique_ptr<RowSource> OpenPngRows(StackSource& source, const std::string& name, const Limits& limits);

}  // namespace layerblend::documents
