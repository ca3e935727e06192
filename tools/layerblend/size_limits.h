// Size limits that keep hostile input from costing a huge allocation, and
// the 32-bit limits of the library's canvas.
#pragma once

#include <cstdint>
#include <string>

namespace layerblend::cli {

// 8192 x 8192 pixels, 256 MiB decoded.
constexpr int64_t kDefaultMaxPixels = int64_t(8192) * 8192;
// The library sizes a canvas with 32-bit products, and FlipVertically
// copies width * height * 4 bytes counted in a signed 32-bit integer: the
// tool keeps every picture within (2^31 - 1) / 4 pixels, which any of the
// library's calls can take.
constexpr int64_t kLibraryMaxPixels = (int64_t(1) << 29) - 1;
// Coordinates beyond this could make differences between layer and canvas
// coordinates overflow 32 bits.
constexpr int64_t kMaxCoordinate = int64_t(1) << 30;
// Files that are not pictures (stack.xml) are read whole; nothing sensible
// is larger than this.
constexpr int64_t kMaxTextBytes = int64_t(16) << 20;
constexpr int kMaxNesting = 64;
constexpr int64_t kMaxLayers = 100000;

struct Limits {
    int64_t maxPixels = kDefaultMaxPixels;  // per picture: a layer, a group, the image
    // Decoded layers and canvases held at once while a stack is flattened
    // (layers are composited in batches and freed, so this does not grow
    // with the number of layers; deeply nested large groups each hold a
    // canvas).
    int64_t PixelsInFlight() const { return maxPixels * 4; }
    // A compressed picture larger than this cannot be a sensible PNG of an
    // allowed size (raw RGBA16 with filter bytes, plus room for chunks).
    int64_t MaxFileBytes() const { return maxPixels * 8 + (int64_t(1) << 20); }
};

// Refuses a picture of w x h pixels that the tool may not hold: `what`
// names it ("layer.png", "image size") in the message.
void CheckPictureSize(const std::string& where, int64_t w, int64_t h, const Limits& limits);

}  // namespace layerblend::cli
