// The pixels of a Photoshop document's layers, for the flattener: each
// layer decoded from its channels into straight 8-bit RGBA (greyscale
// expanded, 16-bit samples converted), masks decoded on their own, and
// the picture the file stores after its layers.
#pragma once

#include "core/layer_pixels.h"
#include "psd/psd_document.h"

namespace layerblend::documents {

class PsdLayerPixels : public LayerPixels {
public:
    // The nodes handed in are those of BuildPsdStack for `doc`, which must
    // outlive this.
    explicit PsdLayerPixels(const PsdDocument& doc) : doc_(doc) {}
    // A solid fill without pixels of its own covers the image.
    PictureSize Size(const StackNode& layer) override;
    // A layer without a transparency channel is opaque; a solid fill
    // without pixels is its colour, opaque, over its size.
    Image Decode(const StackNode& layer, const Limits& limits) override;
    MaskPlane Mask(const StackNode& node, const Limits& limits) override;
    std::string Describe(const StackNode& layer) const override;

private:
    const PsdRecord& Record(const StackNode& layer) const;
    const PsdDocument& doc_;
};

// Decodes one layer record's pixels, and its mask, as PsdLayerPixels does.
Image DecodePsdLayer(const PsdDocument& doc, const PsdRecord& rec, const Limits& limits);
MaskPlane DecodePsdMask(const PsdDocument& doc, const PsdRecord& rec, const Limits& limits);

// The picture stored after the layers, as straight 8-bit RGBA of the
// image's size (opaque unless it has a transparency channel). An input
// error when the document stores none or it does not decode.
Image DecodeStoredPicture(const PsdDocument& doc, const Limits& limits);

}  // namespace layerblend::documents
