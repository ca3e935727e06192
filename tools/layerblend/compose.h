// Flattens placed pictures with the library's CompositeLayers into an
// upright picture.
//
// The tool's pictures have y pointing down and rows from the top (as in
// PNG and OpenRaster). The library's plane has y pointing up here: a layer
// buffer's first row is its rectangle's largest y, so a picture's top row
// is handed over first, untouched, and the canvas comes back with its rows
// by increasing y, bottom row first; the tool copies them back upright.
//
// The picture is composited in horizontal bands, one CompositeLayers call
// per band, each given the layers' rows inside the band (by pointer: a
// layer's rows are contiguous) and the band's rectangle past the last
// layer. Each canvas pixel goes through exactly the same blends, in the
// same order, as in one call over the whole picture, so the bytes are the
// same; the bands keep the working canvas small and run on several threads.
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
// `bandRows` 0 lets BandRows choose; the bytes are the same for any value.
Image CompositeUpright(const Region& region, const std::vector<PlacedLayer>& layers, const Limits& limits,
                       int threads = 1, int32_t bandRows = 0);

// The same onto `canvas` (a picture of the region's size), whose pixels
// are what lies below the layers: they enter each call as its bottom layer
// with a mode other than Normal, which over the call's empty canvas copies
// every pixel word unchanged, so the result equals one call over the
// pictures that made the canvas followed by these layers.
void CompositeOnto(Image& canvas, const Region& region, const std::vector<PlacedLayer>& layers, const Limits& limits,
                   int threads = 1, int32_t bandRows = 0);

// The rows per band for a picture `width` wide on `threads` threads: about
// 1 MiB of canvas per call (the working set stays in the caches), and
// enough bands to give every thread one, as long as a band keeps at least
// 256 KiB of canvas: a smaller band costs more in its call and its thread
// than it saves, so a small picture gets fewer bands than there are
// threads, and a tiny one a single band.
int32_t BandRows(int32_t width, int32_t height, int threads);

}  // namespace layerblend::cli
