// Union of two rectangles and bounds of an array of rectangles.
#pragma once

#include "host/native_array.h"
#include "util/int_rect.h"

namespace layerblend::RectUtils {

// Widens target in place so that it also covers other. Needs no host
// service.
void Union(IntRect* target, const IntRect* other);

// The union of every element of rects (a view of IntRect), element 0 taken
// unchanged; each element read through the checked access.
void Bounds(const NativeArray* rects, IntRect* out);

}  // namespace layerblend::RectUtils
