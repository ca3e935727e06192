/*
 * Composites placed layers into one upright picture by way of the shared library. Each layer is
 * clipped to the region and described by a pixel address, a rectangle and a mode; the library then
 * blends them into a canvas that it allocates. That canvas is checked, flipped in place and copied
 * into an Image, after which it is released through the host.
 */
#include "compose.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "failure.h"
#include "host.h"
#include "host_library.h"

namespace layerblend::cli {
namespace {

// Releases the canvas through the host however the run ends.
struct OwnedCanvas {
    NativeArray array{};
    ~OwnedCanvas() {
        // A null buffer means that no canvas has been taken over yet, so there is nothing to
        // release.
        if (array.buffer) hostsim::ReleaseOwned(array);
    }
};

}  // namespace

Image CompositeUpright(const Region& region, const std::vector<PlacedLayer>& layers, const Limits& limits) {
    CheckPictureSize("canvas", region.width, region.height, limits);
    const LayerblendApi& api = Library(limits);
    const auto composite = Entry<LAYERBLEND_FORM_Composite>(api.Compositing_CompositeLayers, "Compositing::CompositeLayers");
    const auto flip = Entry<LAYERBLEND_FORM_Flip>(api.PixelBufferUtils_FlipVertically, "PixelBufferUtils::FlipVertically");

    std::deque<Image> cropped;  // stable addresses for the layer buffers
    // Raw addresses into the callers' images or into cropped, so both must stay alive and
    // unchanged until the composite call has returned.
    std::vector<uint64_t> addresses;
    std::vector<IntRect> rects;
    std::vector<int32_t> modes;
    for (const PlacedLayer& layer : layers) {
        // The visible part, in region coordinates (64-bit: nothing wraps).
        const int64_t left = std::max<int64_t>(layer.x, region.x) - region.x;
        const int64_t top = std::max<int64_t>(layer.y, region.y) - region.y;
        const int64_t right = std::min<int64_t>(layer.x + layer.image->width, region.x + region.width) - region.x;
        const int64_t bottom = std::min<int64_t>(layer.y + layer.image->height, region.y + region.height) - region.y;
        if (right <= left || bottom <= top) continue;  // wholly outside: it draws nothing
        // Take a region at 10,20 of 100 x 50 and a 20 x 10 layer at 5,30: left is 0, top 10, right
        // 15 and bottom 20, so w is 15 and h is 10. The narrowing is sound because the clipped
        // sides never exceed the region's own 32-bit ones.
        const int32_t w = int32_t(right - left), h = int32_t(bottom - top);
        const Image* pixels = layer.image;
        if (w != pixels->width || h != pixels->height) {
            // Converts back to the layer's own coordinates: in that example the crop starts at
            // column 0 + 10 - 5 = 5 and row 10 + 20 - 30 = 0. A layer that lies wholly inside is
            // used directly, without a copy.
            cropped.push_back(Crop(*pixels, int32_t(left + region.x - layer.x), int32_t(top + region.y - layer.y), w, h));
            pixels = &cropped.back();
        }
        addresses.push_back(uint64_t(reinterpret_cast<uintptr_t>(pixels->pixels.data())));
        // Flipped into the library's plane: the region's bottom row is y 0.
        rects.push_back(IntRect{int32_t(left), int32_t(region.height - bottom), w, h});
        modes.push_back(layer.mode);
    }
    // Past the last layer, so that it draws nothing but makes the canvas
    // the whole region even where no layer reaches.
    rects.push_back(IntRect{0, 0, region.width, region.height});

    // The views point into the vectors, so nothing may be appended to them from here on. With no
    // visible layer the address and mode views have length 0 and the rectangles still hold the one
    // for the region.
    NativeArray pixelView = hostsim::MakeView(addresses.data(), int32_t(addresses.size()));
    NativeArray rectView = hostsim::MakeView(rects.data(), int32_t(rects.size()));
    NativeArray modeView = hostsim::MakeView(modes.data(), int32_t(modes.size()));
    CompositeResult result{};
    OwnedCanvas canvas;
    LibraryCall("Compositing::CompositeLayers", [&] {
        composite(&pixelView, &rectView, &modeView, &result);
    });
    // Ownership is taken before the checks, so that the throw below releases the canvas as well.
    canvas.array = result.pixels;
    const IntRect& b = result.bounds;
    const int64_t n = int64_t(region.width) * region.height;
    // Clipped rectangles lie inside the region and the last one covers it, so the bounds must
    // equal the region exactly. The copy below reads n pixels and depends on this check.
    if (b.x != 0 || b.y != 0 || b.width != region.width || b.height != region.height || result.pixels.length != n ||
        !result.pixels.buffer)
        throw Failure(kExitLibrary, "layerblend library: CompositeLayers returned a canvas of an unexpected size");
    const int32_t size[2] = {region.width, region.height};
    LibraryCall("PixelBufferUtils::FlipVertically", [&] {
        flip(static_cast<Pixel32*>(result.pixels.buffer), int32_t(n), size);
    });
    Image out(region.width, region.height);
    // Copied while the canvas is still held; its buffer is released when the function returns.
    std::memcpy(out.pixels.data(), result.pixels.buffer, size_t(n) * sizeof(Pixel32));
    return out;
}

}  // namespace layerblend::cli
