/*
 * Refuses pictures by their sides first and by their pixel count last, and derives byte limits
 * from pixel limits. A picture held whole must fit the library in one piece, a streamed one just
 * row by row.
 */
#include "core/size_limits.h"

#include <limits>

#include "core/failure.h"

namespace layerblend::documents {
namespace {

void CheckPixels(const std::string& where, const std::string& size, int64_t w, int64_t h, const Limits& limits) {
    // Both callers have bounded the sides by kMaxCoordinate before this product is formed.
    if (w * h > limits.maxPixels)
        InputError(where, size + " is " + std::to_string(w * h) + " pixels, above the limit of " +
                              std::to_string(limits.maxPixels) + " (raise it with --max-pixels)");
}

}  // namespace

void CheckPictureSize(const std::string& where, int64_t w, int64_t h, const Limits& limits) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (w < 1 || h < 1) InputError(where, "empty picture (" + size + ")");
    // The sides are tested first, so w * h is not evaluated for a side beyond kMaxCoordinate.
    if (w > kMaxCoordinate || h > kMaxCoordinate || w * h > kLibraryMaxPixels)
        InputError(where, "a canvas of " + size + " pixels does not fit the library's 32-bit limits (at most " +
                              std::to_string(kLibraryMaxPixels) + " pixels)");
    CheckPixels(where, size, w, h, limits);
}

void CheckStreamedSize(const std::string& where, int64_t w, int64_t h, const Limits& limits) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (w < 1 || h < 1) InputError(where, "empty picture (" + size + ")");
    if (w > kMaxCoordinate || h > kMaxCoordinate)
        InputError(where, size + " lies beyond the supported sides of " + std::to_string(kMaxCoordinate) + " pixels");
    if (w > kLibraryMaxPixels)
        InputError(where, "a row of " + std::to_string(w) + " pixels does not fit the library's 32-bit limits (at most " +
                              std::to_string(kLibraryMaxPixels) + " pixels)");
    CheckPixels(where, size, w, h, limits);
}

// 1,000,000 pixels allow 8,000,000 + 1,048,576 = 9,048,576 bytes.
int64_t Limits::MaxFileBytes() const { return BytesFor(maxPixels, 8, int64_t(1) << 20); }

int64_t BytesFor(int64_t n, int64_t perPixel, int64_t extra) {
    const int64_t most = std::numeric_limits<int64_t>::max();
    // Dividing keeps the test itself from overflowing; perPixel must be above zero and extra not
    // negative.
    if (n > (most - extra) / perPixel) return most;
    return n * perPixel + extra;
}

}  // namespace layerblend::documents
