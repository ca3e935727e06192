// An independent model of flattening, for comparison with the tool: every
// layer pixel goes through the library's own pixel-blend entry point for
// its mode, onto a canvas held in picture order (y down), with no
// CompositeLayers, no flip and no plane mapping involved.
#pragma once

#include <gtest/gtest.h>
#include <layerblend/layerblend.h>

#include <cstdint>
#include <vector>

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

// Equal size and bytes; on a difference, the first differing pixel.
::testing::AssertionResult SamePicture(const Image& have, const Image& want);

}  // namespace layerblend::documents::test
