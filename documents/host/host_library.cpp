#include "host/host_library.h"

#include <algorithm>

#include "host.h"
#include "loader.h"

namespace layerblend::documents {

const LayerblendApi& Library(const Limits& limits) {
    const hostsim::Library& lib = hostsim::Load();
    // Once, even when the first calls come from several threads at once.
    static const bool initialised = (lib.Initialize(), true);
    (void)initialised;
    // The canvas is the largest block the library asks for.
    hostsim::SetAllocationLimit(std::max<int64_t>(int64_t(1) << 30, limits.maxPixels * int64_t(sizeof(Pixel32))));
    return lib.api;
}

void RequireEntry(const void* entry, const char* name) {
    if (!entry)
        throw Error(ErrorKind::Library, "layerblend library: " + hostsim::Load().path + " lacks the entry point " + name);
}

void ScaleAlpha(Image& image, float opacity, const Limits& limits) {
    const LayerblendApi& api = Library(limits);
    const auto scale = Entry<LAYERBLEND_FORM_ScaleAlpha>(api.PixelBufferUtils_ScaleAlpha, "PixelBufferUtils::ScaleAlpha");
    NativeArray view = hostsim::MakeView(image.pixels.data(), int32_t(image.pixels.size()));
    LibraryCall("PixelBufferUtils::ScaleAlpha", [&] { scale(&view, opacity); });
}

}  // namespace layerblend::documents
