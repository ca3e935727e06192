#include "util/rect_utils.h"

namespace layerblend::RectUtils {
namespace {

// One axis of a rectangle: its stored origin and signed size, read through
// the two edges min(origin, origin + size) and max(origin, origin + size).
int32_t MinEdge(int32_t origin, int32_t size) {
    const int32_t end = WrappingAdd(origin, size);
    return end < origin ? end : origin;
}
int32_t MaxEdge(int32_t origin, int32_t size) {
    const int32_t end = WrappingAdd(origin, size);
    return end > origin ? end : origin;
}

// Moving the low edge keeps the high edge where it was; moving the high
// edge measures from the stored origin, not from the low edge. A rectangle
// with a negative size is therefore normalised only by the steps that move
// one of its edges.
void WidenLow(int32_t& origin, int32_t& size, int32_t otherOrigin, int32_t otherSize) {
    const int32_t v = MinEdge(otherOrigin, otherSize);
    if (v < MinEdge(origin, size)) {
        const int32_t high = MaxEdge(origin, size);
        origin = v;
        size = WrappingSub(high, v);
    }
}
void WidenHigh(int32_t& origin, int32_t& size, int32_t otherOrigin, int32_t otherSize) {
    const int32_t v = MaxEdge(otherOrigin, otherSize);
    if (v > MaxEdge(origin, size)) size = WrappingSub(v, origin);
}

}  // namespace

void Union(IntRect* target, const IntRect* other) {
    const IntRect o = *other;  // other may be target itself
    WidenLow(target->x, target->width, o.x, o.width);
    WidenLow(target->y, target->height, o.y, o.height);
    WidenHigh(target->x, target->width, o.x, o.width);
    WidenHigh(target->y, target->height, o.y, o.height);
}

void Bounds(const NativeArray* rects, IntRect* out) {
    *out = CheckedRead<IntRect>(*rects, 0);
    const int32_t length = rects->length;
    for (int32_t i = 1; i < length; ++i) {
        const IntRect r = CheckedRead<IntRect>(*rects, i);
        Union(out, &r);
    }
}

}  // namespace layerblend::RectUtils
