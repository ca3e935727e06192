// The flatten's rules beyond the library's compositing, each over the rows
// [top, top + rows) of its pictures (counted from each picture's own top),
// so that any band of rows can be done on its own: hidden colour cleared,
// a mask applied, the two ends of a clipping group, and an Invert layer.
//
// A picture here lies at (x, y) in the image, y pointing down; a mask's
// values are in image coordinates.
#pragma once

#include <cstdint>

#include <layerblend/documents/composite.h>

#include "core/image.h"
#include "core/mask_plane.h"

namespace layerblend::documents {

struct Rows {
    int32_t top = 0, count = 0;
    static Rows All(const Image& image) { return {0, image.height}; }
};

// The zero word wherever alpha is 0.
void ClearHiddenColour(Image& picture, Rows rows);

// Each alpha a becomes round(a x m / 255) for the mask's value m over the
// pixel (its outside value beyond its rectangle).
void ApplyMask(Image& picture, int64_t x, int64_t y, const MaskPlane& mask, Rows rows);

// A clipping group starts from its base's pixels with every alpha 255
// (`canvas` and `base` of one size)...
void OpaqueCopy(const Image& base, Image& canvas, Rows rows);
// ...and ends with the base's own alpha, the zero word where it is 0.
void TakeAlphaOf(const Image& base, Image& canvas, Rows rows);

// An Invert layer over `canvas` (the region of the image it covers): each
// pixel's colours c become those of Normal laying (255 - c, w) over
// (c, 255), w being the layer's mask value (255 without a mask) scaled by
// its opacity with ScaleAlpha, and the pixel keeps its alpha (the zero
// word where it is 0). At w = 255 the colours are 255 - c exactly.
void InvertRows(Image& canvas, const Region& region, const MaskPlane* mask, float opacity, const Limits& limits,
                Rows rows);

}  // namespace layerblend::documents
