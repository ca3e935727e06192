// The pixels of a Photoshop document's layers, for the flattener: each
// layer decoded from its channels into straight RGBA, its user mask folded
// into its alpha.
#pragma once

#include "core/layer_pixels.h"
#include "psd/psd_document.h"

namespace layerblend::documents {

class PsdLayerPixels : public LayerPixels {
public:
    // The nodes handed in are those of BuildPsdStack for `doc`, which must
    // outlive this.
    explicit PsdLayerPixels(const PsdDocument& doc) : doc_(doc) {}
    PictureSize Size(const StackNode& layer) override;
    // A layer without a transparency channel is opaque. Where a user mask
    // applies, alpha becomes round(alpha x mask / 255); the mask's default
    // colour stands for it outside its rectangle.
    Image Decode(const StackNode& layer, const Limits& limits) override;
    std::string Describe(const StackNode& layer) const override;

private:
    const PsdRecord& Record(const StackNode& layer) const;
    const PsdDocument& doc_;
};

// Decodes one layer record as PsdLayerPixels does, for the fuzz target.
Image DecodePsdLayer(const PsdDocument& doc, const PsdRecord& rec, const Limits& limits);

}  // namespace layerblend::documents
