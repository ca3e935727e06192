// PNG files to and from Image: decoding with libspng, sizes checked from
// the header before anything is decoded; encoding with the tool's own
// threaded writer (png_encoder.h, included so that one header serves both).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "png_encoder.h"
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

}  // namespace layerblend::cli
