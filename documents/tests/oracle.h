// An independent model of flattening, for comparison with the tool: every
// layer pixel goes through the library's own pixel-blend entry point for
// its mode, onto a canvas held in picture order (y down), with no
// CompositeLayers, no flip and no plane mapping involved.
#pragma once

#include <gtest/gtest.h>
#include <layerblend/layerblend.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <layerblend/documents/node.h>
#include <layerblend/documents/records.h>

namespace layerblend::documents::test {

struct Piece {
    Image image;
    int64_t x, y;  // top-left corner, y down
    int32_t mode;
};

// The pieces (bottom first) blended onto an empty canvas covering
// (x, y, w, h), each canvas pixel through the mode's pixel blend.
Image OracleComposite(int64_t x, int64_t y, int32_t w, int32_t h, const std::vector<Piece>& pieces);
// The same onto `canvas`, which covers (x, y) and its own size.
Image OracleCompositeOnto(Image canvas, int64_t x, int64_t y, const std::vector<Piece>& pieces);
// A copy of the picture with every alpha scaled by the library's ScaleAlpha.
Image OracleScaleAlpha(Image image, float opacity);

// Each alpha a of a picture at (x, y) under a mask: round(a x m / 255),
// m the mask's value over the pixel (its outside value beyond its
// rectangle, whose values are `values`).
Image OracleMasked(Image image, int64_t x, int64_t y, const NodeMask& mask, const std::vector<uint8_t>& values);

// What the model needs of a document: each layer's pixels, its mask
// applied, no opacity; and the mask values of a group or an Invert layer.
struct OracleSource {
    std::function<Image(const Node& layer)> pixels;
    std::function<std::vector<uint8_t>(const Node& node)> mask;
};

// The flatten's rules restated, one pixel at a time, over a tree of nodes
// whose x and y are in the image (as Document::Tree gives them): every
// blend and every opacity through the library's own entries on whole
// pictures; masks, colour cleared under alpha 0, fill opacity, the two
// ends of a clipping group, pass-through groups and inversion written out
// here again. Clipping onto what cannot be a base is drawn unclipped, a
// pass-through base as an isolated group; adjustments other than Invert
// are left out.
Image OracleFlatten(const Node& root, int64_t width, int64_t height, const OracleSource& source);

// Equal size and bytes; on a difference, the first differing pixel.
::testing::AssertionResult SamePicture(const Image& have, const Image& want);

}  // namespace layerblend::documents::test
