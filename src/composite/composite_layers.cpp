#include "composite/composite_layers.h"

#include "blend/dispatch.h"
#include "composite/blend_rows.h"
#include "core/pixel.h"
#include "host/failures.h"
#include "util/rect_utils.h"

namespace layerblend::Compositing {
namespace {

// The indices j in 0 .. size - 1 for which offset + j lies in 0 .. extent - 1.
// Taken in 64 bits, this is exactly the set that the wrapping 32-bit sum
// leaves on the canvas: a sum that wraps turns negative and is skipped
// either way.
struct Span {
    int32_t first;
    int32_t end;
};
Span OnCanvas(int32_t offset, int32_t size, int32_t extent) {
    const int64_t first = offset < 0 ? -int64_t(offset) : 0;
    const int64_t fits = int64_t(extent) - int64_t(offset);
    const int64_t end = fits < int64_t(size) ? fits : int64_t(size);
    if (end <= first) return {0, 0};
    return {int32_t(first), int32_t(end)};
}

// True when a whole run of canvas indices first .. first + count - 1 (taken
// without wrapping) would pass every per-pixel check: all inside the view's
// index range, and the fast read and write tests passing. The canvas is
// private to the call, so its version word does not change along a row; a
// run that fails any check goes pixel by pixel, making every check, host
// call and failure exactly where the plain loop makes them.
bool RunPassesChecks(const NativeArray& canvas, int64_t first, int32_t count) {
    return first >= canvas.minIndex && first + count - 1 <= canvas.maxIndex &&
           PassesFastTest(canvas.safety, VersionMasks::kRead) && PassesFastTest(canvas.safety, VersionMasks::kWrite);
}

// Runs a row kernel along one canvas row, with the layer's next row fetched
// into the cache meanwhile. The layer's rows come from the top of its buffer
// down, so each row is a new stream at a lower address, one that the
// hardware prefetchers find late or not at all: a layer read that way ran
// at a third of the speed of one read in address order (opaque Normal,
// 2048 x 2048: 1,250 against 3,700 Mpix/s). So the row goes in chunks of
// 256 pixels, and before each chunk the same columns of the next row are
// prefetched, one cache line per 16 pixels; by the time the next row runs,
// it is in the cache. A prefetch is only a hint: it never faults and
// changes no byte.
constexpr int32_t kPrefetchChunk = 256;
void KernelRow(BlendRows::RowFn kernel, const Pixel32* source, Pixel32* canvas, int32_t count, const Pixel32* next) {
    for (int32_t done = 0; done < count; done += kPrefetchChunk) {
        const int32_t n = count - done < kPrefetchChunk ? count - done : kPrefetchChunk;
        if (next != nullptr) {
            const char* const ahead = reinterpret_cast<const char*>(next + done);
            for (int32_t byte = 0; byte < n * 4; byte += 64) __builtin_prefetch(ahead + byte, 0);
        }
        kernel(source + done, canvas + done, n);
    }
}

// Blends one non-empty layer into the canvas, row by row, each row by
// increasing column. The layer's buffer stores its rows from the largest y
// down, so plane row r of the rectangle is buffer row height - 1 - r.
void DrawLayer(NativeArray& canvas, const IntRect& bounds, const Pixel32* layer, const IntRect& rect,
               int32_t mode) {
    const int32_t dx = WrappingSub(rect.x, bounds.x);
    const int32_t dy = WrappingSub(rect.y, bounds.y);
    const Span rows = OnCanvas(dy, rect.height, bounds.height);
    const Span columns = OnCanvas(dx, rect.width, bounds.width);
    // No column on the canvas: nothing to draw, and no reason to walk rows
    // (a wrapped rectangle can have 2^31 of them).
    if (columns.first == columns.end) return;
    // The mode's row kernel, chosen once for the layer: the same bytes as
    // PixelBlends::Apply pixel by pixel, many pixels at a time.
    const BlendRows::RowFn kernel = BlendRows::For(mode);
    const int32_t count = columns.end - columns.first;
    for (int32_t r = rows.first; r < rows.end; ++r) {
        const int32_t cy = dy + r;  // on the canvas, so no wrap
        const Pixel32* const row = layer + int64_t(rect.height - 1 - r) * int64_t(rect.width);
        const int32_t rowStart = WrappingMul(cy, bounds.width);
        const int64_t first = int64_t(rowStart) + (dx + columns.first);
        if (kernel != nullptr && count > 0 && RunPassesChecks(canvas, first, count)) {
            KernelRow(kernel, row + columns.first, static_cast<Pixel32*>(canvas.buffer) + first, count,
                      r + 1 < rows.end ? row - rect.width + columns.first : nullptr);
            continue;
        }
        for (int32_t c = columns.first; c < columns.end; ++c) {
            const int32_t k = WrappingAdd(rowStart, dx + c);
            const Pixel32 source = row[c];
            const Pixel32 backdrop = CheckedRead<Pixel32>(canvas, k, &canvas);
            // Three separate pixels: no blend sees its result aliased with
            // an input.
            Pixel32 blended;
            PixelBlends::Apply(mode, backdrop, source, blended);
            CheckedWrite(canvas, k, blended, &canvas);
        }
    }
}

}  // namespace

void CompositeLayers(const NativeArray* layerPixels, const NativeArray* layerRects,
                     const NativeArray* layerBlendModes, CompositeResult* result) {
    IntRect bounds;
    RectUtils::Bounds(layerRects, &bounds);
    const int32_t n = WrappingMul(bounds.height, bounds.width);

    NativeArray canvas = AllocateArray(n);
    if (n != 0) {
        if (canvas.buffer == nullptr) RaiseFailureDiscarding(canvas, Failures::kArgumentNull, Failures::kDestination);
        // The one clear of the canvas: every pixel starts empty.
        __builtin_memset(canvas.buffer, 0, uint64_t(uint32_t(n)) * 4u);
    }

    // From here on the canvas is the library's until it is handed over: a
    // failure the library raises gives it back to the host first.
    for (int32_t i = 0; i < layerPixels->length; ++i) {
        const uint64_t address = CheckedRead<uint64_t>(*layerPixels, i, &canvas);
        const int32_t mode = CheckedRead<int32_t>(*layerBlendModes, i, &canvas);
        const IntRect rect = CheckedRead<IntRect>(*layerRects, i, &canvas);
        if (rect.height < 1 || rect.width < 1) continue;  // draws nothing; its address is never used
        const Pixel32* const layer = reinterpret_cast<const Pixel32*>(uintptr_t(address));
        if (layer == nullptr) RaiseFailureDiscarding(canvas, Failures::kArgumentNull, Failures::kLayerPixels);
        DrawLayer(canvas, bounds, layer, rect, mode);
    }

    CompositeResult filled;
    filled.bounds = bounds;
    filled.pixels = canvas;
    *result = filled;
}

}  // namespace layerblend::Compositing
