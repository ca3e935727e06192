// The band compositor behind CompositeUpright (composite.h): one
// CompositeLayers call per horizontal band, each given the layers' rows
// inside the band (by pointer: a layer's rows are contiguous) and the
// band's rectangle past the last layer. Each canvas pixel goes through
// exactly the same blends, in the same order, as in one call over the whole
// picture, so the bytes are the same; the bands keep the working canvas
// small and run on several threads.
#pragma once

#include <cstdint>
#include <vector>

#include <layerblend/documents/composite.h>

namespace layerblend::documents {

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

}  // namespace layerblend::documents
