// PNG files to and from Image, with libspng. Sizes are checked from the
// header before anything is decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "size_limits.h"

namespace layerblend::cli {

struct PngSize {
    int64_t width = 0;
    int64_t height = 0;
};

// The size in the header of a PNG held in memory; `name` is used in errors.
PngSize ReadPngSize(const std::vector<uint8_t>& file, const std::string& name);
// Decodes any PNG colour type and depth to 8-bit RGBA.
Image DecodePng(const std::vector<uint8_t>& file, const std::string& name, const Limits& limits);
std::vector<uint8_t> EncodePng(const Image& image);

}  // namespace layerblend::cli
