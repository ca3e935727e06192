#include <layerblend/documents/png.h>

#include <string>

#include "core/files.h"
#include "png/png_writer.h"

namespace layerblend::documents {

Image ReadPng(const std::string& path, const Limits& limits) {
    return DecodePng(ReadFile(path, limits.MaxFileBytes()), path, limits);
}

void WritePng(const std::string& path, const Image& image, const PngEncodeOptions& options) {
    CheckPngPicture(image);
    // Straight to the file as the pieces are deflated: the file is never
    // held whole in memory.
    AtomicFile file(path);
    PngBandWriter writer(image.width, image.height, options,
                         [&](const uint8_t* data, size_t size) { file.Write(data, size); });
    writer.AddRowsInPlace(image.pixels.data(), image.height);
    writer.Finish();
    file.Commit();
}

}  // namespace layerblend::documents
