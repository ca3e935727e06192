#include <layerblend/documents/png.h>

#include "core/files.h"

namespace layerblend::documents {

Image ReadPng(const std::string& path, const Limits& limits) {
    return DecodePng(ReadFile(path, limits.MaxFileBytes()), path, limits);
}

void WritePng(const std::string& path, const Image& image, const PngEncodeOptions& options) {
    WriteFileAtomically(path, EncodePng(image, options));
}

}  // namespace layerblend::documents
