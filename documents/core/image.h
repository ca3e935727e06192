// Cutting a rectangle out of a picture.
#pragma once

#include <layerblend/documents/records.h>

#include <cstdint>

namespace layerblend::documents {

// The part of `from` inside the rectangle (x, y, w, h), which must lie within it.
Image Crop(const Image& from, int32_t x, int32_t y, int32_t w, int32_t h);
// The smallest rectangle holding every pixel whose alpha is not 0; false
// (and nothing set) when there is none.
bool VisibleBounds(const Image& image, int32_t& x, int32_t& y, int32_t& w, int32_t& h);
// The same in place, without a second buffer: each row moves towards the
// front of the buffer, never over a row still to be moved.
void CropInPlace(Image& image, int32_t x, int32_t y, int32_t w, int32_t h);

}  // namespace layerblend::documents
