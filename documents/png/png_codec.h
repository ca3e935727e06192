// Reading a PNG's size from its header alone, so that a layer can be
// measured, and refused, before it is read whole or decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <layerblend/documents/png.h>

namespace layerblend::documents {

struct PngSize {
    int64_t width = 0;
    int64_t height = 0;
};

// The size in the header of a PNG held in memory; `name` is used in errors.
PngSize ReadPngSize(const std::vector<uint8_t>& file, const std::string& name);

}  // namespace layerblend::documents
