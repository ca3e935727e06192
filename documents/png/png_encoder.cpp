/*
 * Encodes a picture into one in-memory PNG by appending each block the band writer emits.
 */
#include <layerblend/documents/png.h>

#include <string>

#include "png/png_writer.h"

namespace layerblend::documents {

std::vector<uint8_t> EncodePng(const Image& image, const PngEncodeOptions& options) {
    CheckPngPicture(image);
    std::vector<uint8_t> file;
    // The sink appends to file by reference, so file is declared before the writer.
    PngBandWriter writer(image.width, image.height, options,
                         [&](const uint8_t* data, size_t size) { file.insert(file.end(), data, data + size); });
    writer.AddRowsInPlace(image.pixels.data(), image.height);
    writer.Finish();
    return file;
}

}  // namespace layerblend::documents
