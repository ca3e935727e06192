/*
 * Hosts the blend library for its callers: it is loaded at most from one path, initialised once,
 * and handed out as a table of entry points. Callers go through Library, which also resets the
 * host's allocation limit, then check an entry before calling it, as ScaleAlpha does.
 */
#include "host/host_library.h"

#include <layerblend/documents/library.h>

#include <algorithm>

#include "host.h"
#include "loader.h"

namespace layerblend::documents {

void LoadBlendLibrary(const std::string& path) {
    hostsim::SetLibraryPath(path);
    try {
        const hostsim::Library& lib = hostsim::LoadOrThrow();
        // Paths are compared as text, so another spelling of the loaded file's path is refused
        // too.
        if (lib.path != path)
            throw Error(ErrorKind::Argument, "layerblend library: already loaded from " + lib.path + ", not " + path);
    } catch (const hostsim::LoadError& e) {
        throw Error(ErrorKind::Library, std::string("layerblend library: ") + e.what());
    }
    Library(Limits{});
}

// Each call replaces the allocation limit, never below 1 GiB; at 4 bytes a pixel, maxPixels raises
// it only above 268,435,456.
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
    // The pixel count must fit in an int32_t.
    const hostsim::ScopedView view(image.pixels.data(), int32_t(image.pixels.size()));
    LibraryCall("PixelBufferUtils::ScaleAlpha", [&] { scale(view.get(), opacity); });
}

}  // namespace layerblend::documents
