// Flattens placed pictures with the library's CompositeLayers into an
// upright picture.
//
// The tool's pictures have y pointing down and rows from the top (as in
// PNG and OpenRaster). The library's plane has y pointing up here: a layer
// buffer's first row is its rectangle's largest y, so a picture's top row
// is handed over first, untouched, and the canvas comes back with its rows
// by increasing y, bottom row first; FlipVertically makes it upright.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"
#include "size_limits.h"

namespace layerblend::cli {

struct PlacedLayer {
    const Image* image;
    int64_t x, y;  // the picture's top-left corner, y pointing down
    int32_t mode;  // BlendMode
};

struct Region {
    int64_t x, y;
    int32_t width, height;
};

// The layers (bottom first) composited onto an empty canvas that covers
// exactly `region`: layers are cropped to it, and an extra rectangle past
// the last layer pads the canvas to it.
Image CompositeUpright(const Region& region, const std::vector<PlacedLayer>& layers, const Limits& limits);

}  // namespace layerblend::cli
