// One band of rows of the flattened image, made from what was read for it:
// each layer's rows inside the band (cut to what shows, masked, faded and
// cleared), and the masks of groups and Invert layers over the band. The
// stack is composited as in one pass over the whole picture, every part's
// canvas cut to the band's rows: groups onto canvases of their own,
// pass-through groups onto a copy of the canvas so far, clipping groups
// onto their base's opaque pixels, Invert layers over the canvas so far.
// Every rule is per pixel and CompositeLayers gives each canvas pixel the
// same blends however the canvas is cut, so the band's bytes are those of
// the same rows of the whole picture.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "flatten/flatten_plan.h"

namespace layerblend::documents {

// A layer's rows in a band, or a group's canvas: placed at (x, y) in the
// image; none when nothing of it shows there.
struct BandPicture {
    std::optional<Image> image;
    int64_t x = 0, y = 0;
};

// What was read for a band, by the plan's units: a layer's picture, or a
// group's or Invert layer's mask over the band's rows. Compositing reads
// them and leaves them in place.
struct BandInputs {
    std::vector<BandPicture> pictures;  // by unit (layers)
    std::vector<MaskPlane> masks;       // by unit (masks of groups and Invert layers)
};

// Rows [top, bottom) of the image (within it), `width` wide.
Image ComposeBand(const FlattenPlan& plan, int64_t width, int64_t top, int64_t bottom, BandInputs& inputs,
                  const Limits& limits);

}  // namespace layerblend::documents
