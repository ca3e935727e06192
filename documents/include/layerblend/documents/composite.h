// Placed pictures composited with the blend library's CompositeLayers into
// an upright picture, and a picture's alpha scaled by an opacity with its
// ScaleAlpha: the two calls every flatten is made of.
//
// Pictures here have y pointing down and rows from the top (as in PNG and
// OpenRaster); the library's plane has y pointing up, so a picture's top
// row is handed over first, untouched, and the canvas comes back with its
// rows by increasing y, bottom row first, and is copied back upright.
#pragma once

#include <cstdint>
#include <vector>

#include <layerblend/documents/records.h>

namespace layerblend::documents {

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
// the last layer pads the canvas to it. The picture is composited in
// horizontal bands on `threads` threads, each pixel through exactly the
// blends of one call over the whole picture; `bandRows` 0 chooses the band
// height, and the bytes are the same for any value.
Image CompositeUpright(const Region& region, const std::vector<PlacedLayer>& layers, const Limits& limits,
                       int threads = 1, int32_t bandRows = 0);

// PixelBufferUtils::ScaleAlpha on every pixel of the image, in place.
void ScaleAlpha(Image& image, float opacity, const Limits& limits);

// The number of threads to use when none is asked for: the machine's
// hardware threads, at least 1.
int DefaultThreadCount();

}  // namespace layerblend::documents
