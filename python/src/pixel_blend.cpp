#include "pixel_blend.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "host.h"

namespace layerblend::python {
namespace {

// Each call composites one row of this many pixels: its canvas and the two
// runs it reads (3 x 256 KiB) stay in the caches, and the call's own cost
// (an allocation, a handle, a clear) is spread over enough pixels to vanish.
constexpr size_t kRunPixels = size_t(1) << 16;

// Over the call's empty canvas every mode but Normal copies its source word
// unchanged (Normal would run its arithmetic), so the backdrop enters the
// canvas as it is and the second layer's mode then sees exactly it.
constexpr int32_t kBackdropMode = LAYERBLEND_Multiply;

struct OwnedCanvas {
    NativeArray array{};
    ~OwnedCanvas() {
        if (array.buffer) hostsim::ReleaseOwned(array);
    }
};

void BlendRun(LAYERBLEND_FORM_Composite composite, int32_t mode, const Pixel32* backdrop, const Pixel32* source,
              Pixel32* result, int32_t count) {
    uint64_t addresses[2] = {uint64_t(reinterpret_cast<uintptr_t>(backdrop)),
                             uint64_t(reinterpret_cast<uintptr_t>(source))};
    IntRect rects[2] = {{0, 0, count, 1}, {0, 0, count, 1}};
    int32_t modes[2] = {kBackdropMode, mode};
    const hostsim::ScopedView addressView(addresses, 2), rectView(rects, 2), modeView(modes, 2);
    CompositeResult out{};
    OwnedCanvas canvas;
    {
        hostsim::CallScope scope;  // a failure hands nothing the call made to anyone: the host takes it back
        composite(addressView.get(), rectView.get(), modeView.get(), &out);
    }
    canvas.array = out.pixels;
    if (out.bounds.width != count || out.bounds.height != 1 || out.pixels.length != count || !out.pixels.buffer)
        throw std::runtime_error("layerblend library: CompositeLayers returned a canvas of an unexpected size");
    std::memcpy(result, out.pixels.buffer, size_t(count) * sizeof(Pixel32));
}

}  // namespace

void BlendPixels(const LayerblendApi& api, int32_t mode, const Pixel32* backdrop, const Pixel32* source,
                 Pixel32* result, size_t count) {
    if (!api.Compositing_CompositeLayers)
        throw std::runtime_error("layerblend library: the loaded library lacks Compositing::CompositeLayers");
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kRunPixels, count - done);
        BlendRun(api.Compositing_CompositeLayers, mode, backdrop + done, source + done, result + done, int32_t(n));
        done += n;
    }
}

}  // namespace layerblend::python
