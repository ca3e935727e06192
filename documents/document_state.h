// What the library keeps of an open document, shared by the boundary's
// files: the format's reader, the tree of every node, and the picture the
// file stores.
#pragma once

#include <layerblend/documents/document.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/layer_pixels.h"
#include "core/row_source.h"
#include "core/stack.h"
#include "openraster/png_layer_pixels.h"
#include "openraster/stack_source.h"
#include "psd/psd_pixels.h"

namespace layerblend::documents {

struct Document::State {
    Format format = Format::OpenRaster;
    std::string path;
    Limits limits;
    std::unique_ptr<StackSource> source;  // OpenRaster: where stack.xml and the layers' PNGs are
    std::optional<PsdDocument> psd;       // Photoshop: the header and the layer records
    // The document as a tree of every node, and its nodes by Node::index.
    Stack stack;
    std::vector<const StackNode*> nodes;
    StoredPictureInfo stored;

    // Where the layers' pixels come from, for `limits`.
    std::unique_ptr<LayerPixels> Pixels(const Limits& limits) const {
        if (psd) return std::make_unique<PsdLayerPixels>(*psd);
        return std::make_unique<PngLayerPixels>(*source, limits);
    }
};

// OpenRaster's stored picture.
constexpr char kMergedImage[] = "mergedimage.png";

// The picture the file stores, as rows of the image's size.
std::unique_ptr<RowSource> StoredRows(const Document::State& state, const Limits& limits);

class BandSink;
using SizeCheck = void (*)(const std::string& where, int64_t w, int64_t h, const Limits& limits);
// The flatten `options` ask for, band by band into `sink`, its pictures
// held to the limits by `check`; the warnings.
std::vector<std::string> FlattenInto(const Document::State& state, const FlattenOptions& options, BandSink& sink,
                                     SizeCheck check);

}  // namespace layerblend::documents
