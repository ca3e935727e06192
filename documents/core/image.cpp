/*
 * Finds the visible part of a picture and cuts rectangles out of it, row by row, into a new image
 * or within the same buffer.
 */
#include "core/image.h"

#include <algorithm>
#include <cstring>

namespace layerblend::documents {

Image Crop(const Image& from, int32_t x, int32_t y, int32_t w, int32_t h) {
    Image out(w, h);
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(&out.At(0, r), &from.At(x, y + r), size_t(w) * sizeof(Pixel32));
    return out;
}

bool VisibleBounds(const Image& image, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    // Starts as an inside-out rectangle, so the first visible pixel sets all four edges; right
    // stays -1 if there is none.
    int32_t left = image.width, top = image.height, right = -1, bottom = -1;
    for (int32_t r = 0; r < image.height; ++r)
        for (int32_t c = 0; c < image.width; ++c)
            if (image.At(c, r).a != 0) {
                left = std::min(left, c), right = std::max(right, c);
                top = std::min(top, r), bottom = std::max(bottom, r);
            }
    if (right < 0) return false;
    // Edges are inclusive: columns 2 to 5 give a width of 5 - 2 + 1 = 4.
    x = left, y = top, w = right - left + 1, h = bottom - top + 1;
    return true;
}

void CropInPlace(Image& image, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Rows go top to bottom, and memmove allows a row to overlap its own new place. The size
    // changes only afterwards, because unmoved rows still lie at the old width.
    for (int32_t r = 0; r < h; ++r)
        std::memmove(&image.pixels[size_t(r) * size_t(w)], &image.At(x, y + r), size_t(w) * sizeof(Pixel32));
    image.width = w;
    image.height = h;
    image.pixels.resize(size_t(w) * size_t(h));
}

}  // namespace layerblend::documents
