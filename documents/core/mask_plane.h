// A user mask's values as the flattener applies them: a plane of bytes over
// a rectangle of the image, and one value for everything outside it.
#pragma once

#include <cstdint>
#include <vector>

namespace layerblend::documents {

struct MaskPlane {
    int64_t left = 0, top = 0;     // in the image, y pointing down
    int64_t width = 0, height = 0;  // 0 x 0: `outside` everywhere
    uint8_t outside = 0;
    std::vector<uint8_t> values;    // width x height, rows from the top

    uint8_t At(int64_t x, int64_t y) const {
        x -= left;
        y -= top;
        if (x < 0 || y < 0 || x >= width || y >= height) return outside;
        return values[size_t(y) * size_t(width) + size_t(x)];
    }
};

}  // namespace layerblend::documents
