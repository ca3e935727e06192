// The pixels of a Photoshop document's layers, for the flattener: each
// layer's channels read a run of rows at a time into straight 8-bit RGBA
// (greyscale expanded, 16-bit samples converted), masks read on their own,
// and the picture the file stores after its layers.
#pragma once

#include "core/layer_pixels.h"
#include "psd/psd_document.h"

namespace layerblend::documents {

class PsdLayerPixels : public LayerPixels {
public:
    // The nodes handed in are those of BuildPsdStack for `doc`, which must
    // outlive this and every source it opens.
    explicit PsdLayerPixels(const PsdDocument& doc) : doc_(doc) {}
    // A solid fill without pixels of its own covers the image.
    PictureSize Size(const StackNode& layer) override;
    // A layer without a transparency channel is opaque; a solid fill
    // without pixels is its colour, opaque, over its size. The rows can be
    // read anywhere when every channel is raw or RLE.
    std::unique_ptr<RowSource> OpenRows(const StackNode& layer, const Limits& limits) override;
    MaskPlane MaskShape(const StackNode& node, const Limits& limits) override;
    std::unique_ptr<RowSource> OpenMaskRows(const StackNode& node, const Limits& limits) override;
    std::string Describe(const StackNode& layer) const override;

private:
    const PsdRecord& Record(const StackNode& layer) const;
    const PsdDocument& doc_;
};

// The picture stored after the layers, as straight 8-bit RGBA rows of the
// image's size (opaque unless it has a transparency channel). An input
// error when the document stores none or, as it is read, when it does not
// decode.
std::unique_ptr<RowSource> OpenStoredPictureRows(const PsdDocument& doc, const Limits& limits);

}  // namespace layerblend::documents
