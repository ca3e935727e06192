#include "flatten/compose.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "core/failure.h"
#include "core/image.h"
#include "host.h"
#include "host/host_library.h"
#include "core/parallel.h"

namespace layerblend::documents {
namespace {

// Any mode but Normal copies the source word onto an empty canvas pixel;
// Normal would run its arithmetic and could lower colours by one.
constexpr int32_t kCanvasSoFarMode = LAYERBLEND_Multiply;
constexpr int64_t kBandPixels = int64_t(1) << 18;
// The smallest band worth a call and a thread of its own.
constexpr int64_t kMinBandPixels = int64_t(1) << 16;

// Releases the canvas through the host however the call ends.
struct OwnedCanvas {
    NativeArray array{};
    ~OwnedCanvas() {
        if (array.buffer) hostsim::ReleaseOwned(array);
    }
};

// One band of the region: rows [top, top + rows) of `out`, counted from
// the region's top. `below` (when not null) is the canvas so far; it may be
// `out` itself, since a band reads only its own rows of it and writes them
// after the call.
void CompositeBand(LAYERBLEND_FORM_Composite composite, const Region& region, int32_t top, int32_t rows,
                   const Image* below, const std::vector<PlacedLayer>& layers, Image& out) {
    std::deque<Image> cropped;  // stable addresses for copied layer parts
    std::vector<uint64_t> addresses;
    std::vector<IntRect> rects;
    std::vector<int32_t> modes;
    auto place = [&](const Image& image, int64_t x, int64_t y, int32_t mode) {
        // The part inside the band, in region coordinates (64-bit: nothing wraps).
        const int64_t left = std::max<int64_t>(x, region.x) - region.x;
        const int64_t right = std::min<int64_t>(x + image.width, region.x + region.width) - region.x;
        const int64_t first = std::max<int64_t>(y - region.y, top);
        const int64_t end = std::min<int64_t>(y - region.y + image.height, int64_t(top) + rows);
        if (right <= left || end <= first) return;  // wholly outside: it draws nothing here
        const int32_t w = int32_t(right - left), h = int32_t(end - first);
        const int32_t column = int32_t(left + region.x - x), row = int32_t(first + region.y - y);
        const Pixel32* pixels = &image.At(column, row);
        if (w != image.width) {  // rows are contiguous only at the picture's full width
            cropped.push_back(Crop(image, column, row, w, h));
            pixels = cropped.back().pixels.data();
        }
        addresses.push_back(uint64_t(reinterpret_cast<uintptr_t>(pixels)));
        // Flipped into the band's plane: the band's bottom row is y 0.
        rects.push_back(IntRect{int32_t(left), int32_t(int64_t(top) + rows - end), w, h});
        modes.push_back(mode);
    };
    if (below) place(*below, region.x, region.y, kCanvasSoFarMode);
    for (const PlacedLayer& layer : layers) place(*layer.image, layer.x, layer.y, layer.mode);
    // Past the last layer, so that it draws nothing but makes the canvas
    // the whole band even where no layer reaches.
    rects.push_back(IntRect{0, 0, region.width, rows});

    const hostsim::ScopedView pixelView(addresses.data(), int32_t(addresses.size()));
    const hostsim::ScopedView rectView(rects.data(), int32_t(rects.size()));
    const hostsim::ScopedView modeView(modes.data(), int32_t(modes.size()));
    CompositeResult result{};
    OwnedCanvas canvas;
    LibraryCall("Compositing::CompositeLayers", [&] {
        composite(pixelView.get(), rectView.get(), modeView.get(), &result);
    });
    canvas.array = result.pixels;
    const IntRect& b = result.bounds;
    const int64_t n = int64_t(region.width) * rows;
    if (b.x != 0 || b.y != 0 || b.width != region.width || b.height != rows || result.pixels.length != n ||
        !result.pixels.buffer)
        throw Error(ErrorKind::Library, "layerblend library: CompositeLayers returned a canvas of an unexpected size");
    const Pixel32* bottomUp = static_cast<const Pixel32*>(result.pixels.buffer);
    for (int32_t k = 0; k < rows; ++k)
        std::memcpy(&out.At(0, top + rows - 1 - k), bottomUp + size_t(k) * size_t(region.width),
                    size_t(region.width) * sizeof(Pixel32));
}

void CompositeBands(Image& out, const Region& region, const Image* below, const std::vector<PlacedLayer>& layers,
                    const Limits& limits, int threads, int32_t bandRows) {
    const LayerblendApi& api = Library(limits);
    const auto composite = Entry<LAYERBLEND_FORM_Composite>(api.Compositing_CompositeLayers, "Compositing::CompositeLayers");
    const int32_t rows = bandRows > 0 ? std::min(bandRows, region.height) : BandRows(region.width, region.height, threads);
    const size_t bands = size_t((int64_t(region.height) + rows - 1) / rows);
    ParallelFor(threads, bands, [&](size_t i) {
        const int32_t top = int32_t(i) * rows;
        CompositeBand(composite, region, top, std::min(rows, region.height - top), below, layers, out);
    });
}

}  // namespace

int32_t BandRows(int32_t width, int32_t height, int threads) {
    const int64_t cached = std::max<int64_t>(1, kBandPixels / std::max(width, 1));
    const int64_t shared = (int64_t(height) + std::max(threads, 1) - 1) / std::max(threads, 1);
    const int64_t least = kMinBandPixels / std::max(width, 1);
    return int32_t(std::max<int64_t>(1, std::min({cached, std::max(shared, least), int64_t(height)})));
}

Image CompositeUpright(const Region& region, const std::vector<PlacedLayer>& layers, const Limits& limits,
                       int threads, int32_t bandRows) {
    CheckPictureSize("canvas", region.width, region.height, limits);
    Image out(region.width, region.height);
    CompositeBands(out, region, nullptr, layers, limits, threads, bandRows);
    return out;
}

void CompositeOnto(Image& canvas, const Region& region, const std::vector<PlacedLayer>& layers, const Limits& limits,
                   int threads, int32_t bandRows) {
    CheckPictureSize("canvas", region.width, region.height, limits);
    CompositeBands(canvas, region, &canvas, layers, limits, threads, bandRows);
}

}  // namespace layerblend::documents
