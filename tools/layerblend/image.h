// A decoded picture as the tool handles it: straight RGBA pixels, rows from
// the top of the picture down (the order of PNG files).
#pragma once

#include <layerblend/layerblend.h>

#include <cstdint>
#include <vector>

namespace layerblend::cli {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Pixel32> pixels;  // width * height, row 0 is the top row

    Image() = default;
    Image(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * size_t(h), Pixel32{0, 0, 0, 0}) {}
    Pixel32& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const Pixel32& At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The part of `from` inside the rectangle (x, y, w, h), which must lie within it.
Image Crop(const Image& from, int32_t x, int32_t y, int32_t w, int32_t h);
// The same in place, without a second buffer: each row moves towards the
// front of the buffer, never over a row still to be moved.
void CropInPlace(Image& image, int32_t x, int32_t y, int32_t w, int32_t h);

}  // namespace layerblend::cli
