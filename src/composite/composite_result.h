// What CompositeLayers hands back: the canvas rectangle and the canvas.
#pragma once

#include <stddef.h>

#include "host/native_array.h"
#include "util/int_rect.h"

namespace layerblend {

// Shared with the host: bounds takes the first 16 bytes, the view follows
// directly. The canvas holds bounds.width pixels per row, rows by increasing
// y from bounds.y, and belongs to the caller once returned.
struct CompositeResult {
    IntRect bounds;
    NativeArray pixels;
};
static_assert(sizeof(CompositeResult) == 64 && alignof(CompositeResult) == 8);
static_assert(offsetof(CompositeResult, bounds) == 0 && offsetof(CompositeResult, pixels) == 16);

}  // namespace layerblend
