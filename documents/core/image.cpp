#include "core/image.h"

#include <cstring>

namespace layerblend::documents {

Image Crop(const Image& from, int32_t x, int32_t y, int32_t w, int32_t h) {
    Image out(w, h);
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(&out.At(0, r), &from.At(x, y + r), size_t(w) * sizeof(Pixel32));
    return out;
}

void CropInPlace(Image& image, int32_t x, int32_t y, int32_t w, int32_t h) {
    for (int32_t r = 0; r < h; ++r)
        std::memmove(&image.pixels[size_t(r) * size_t(w)], &image.At(x, y + r), size_t(w) * sizeof(Pixel32));
    image.width = w;
    image.height = h;
    image.pixels.resize(size_t(w) * size_t(h));
}

}  // namespace layerblend::documents
