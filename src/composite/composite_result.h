// What CompositeLayers hands back: the canvas rectangle and the canvas.
#pragma once

#include <stddef.h>

#include "host/native_array.h"
#include "util/int_rect.h"

namespace layerblend {

// Shared with the host: bounds takes the first 16 bytes, the view follows
// directly (64 bytes in all on 64-bit hosts, 48 on wasm32). The canvas
// holds bounds.width pixels per row, rows by increasing y from bounds.y,
// and belongs to the caller once returned.
struct CompositeResult {
    IntRect bounds;
    NativeArray pixels;
};
static_assert(sizeof(CompositeResult) == 16 + kViewLayout.viewSize && alignof(CompositeResult) == kViewLayout.viewAlign);
static_assert(offsetof(CompositeResult, bounds) == 0 && offsetof(CompositeResult, pixels) == 16);

}  // namespace layerblend
