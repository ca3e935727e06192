/*
 * Decodes PNGs held in memory through a row decoder, which gives the size before any row is read.
 */
#include "png/png_codec.h"

#include "core/failure.h"
#include "png/png_rows.h"

namespace layerblend::documents {

PngSize ReadPngSize(const std::vector<uint8_t>& file, const std::string& name) {
    const PngRowDecoder png(file.data(), file.size(), name);
    return {int64_t(png.width()), int64_t(png.height())};
}

Image DecodePng(const std::vector<uint8_t>& file, const std::string& name, const Limits& limits) {
    PngRowDecoder png(file.data(), file.size(), name);
    // Checked before the image is allocated, since these dimensions come from the file and set its
    // memory.
    CheckPictureSize(name, png.width(), png.height(), limits);
    Image image(png.width(), png.height());
    png.ReadRows(image.pixels.data(), png.height());
    return image;
}

}  // namespace layerblend::documents
