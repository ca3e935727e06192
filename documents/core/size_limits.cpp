
#include "core/failure.h"

namespace layerblend::documents {

void CheckPictureSize(const std::string& where, int64_t w, int64_t h, const Limits& limits) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (w < 1 || h < 1) InputError(where, "empty picture (" + size + ")");
    if (w > kMaxCoordinate || h > kMaxCoordinate || w * h > kLibraryMaxPixels)
        InputError(where, "a canvas of " + size + " pixels does not fit the library's 32-bit limits (at most " +
                              std::to_string(kLibraryMaxPixels) + " pixels)");
    if (w * h > limits.maxPixels)
        InputError(where, size + " is " + std::to_string(w * h) + " pixels, above the limit of " +
                              std::to_string(limits.maxPixels) + " (raise it with --max-pixels)");
}

}  // namespace layerblend::documents
