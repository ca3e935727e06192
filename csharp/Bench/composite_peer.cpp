// The C++ side of the C# binding's benchmark: the same CompositeLayers call
// as BindingBench.cs makes, on the same views, from a plain C++ host. The
// benchmark loads this library into its own process and calls it by turns
// with its own calls, so that both run on the same data and memory under the
// same load. The library is opened here from a copy of its file: a copy has
// its own table of host services, which this host fills with its own (those
// of csharp/native/stub_host.h), leaving the C# host's alone.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <layerblend/layerblend.h>

#include "stub_host.h"

namespace {

void Abort(const char* type, const char* message) {
    std::fprintf(stderr, "the library raised %s: %s\n", type, message);
    std::exit(1);
}

void* gServices[13] = {reinterpret_cast<void*>(&Abort), reinterpret_cast<void*>(&StubAllow)};

void* Resolve(const char* name) {
    const int i = StubServiceIndex(name);
    return i < 0 ? nullptr : gServices[i];
}

LayerblendApi gApi;

}  // namespace

extern "C" {

// Opens the library at path (a copy of the file the C# host loaded) and
// initialises it with this host's services; answers 0, or -1.
__attribute__((visibility("default"))) int peer_open(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return -1;
    }
    if (layerblend_bind(&gApi, [](void* l, const char* n) { return dlsym(l, n); }, library) != 0) return -1;
    StubServices(gServices);
    gApi.initialize(&Resolve);
    return 0;
}

// One CompositeLayers call on the given views: answers its time in
// milliseconds, and the canvas pixel at index probe in *pixel.
__attribute__((visibility("default"))) double peer_composite(const NativeArray* pixels, const NativeArray* rects,
                                                             const NativeArray* modes, int32_t probe, uint32_t* pixel) {
    CompositeResult result;
    const auto start = std::chrono::steady_clock::now();
    gApi.Compositing_CompositeLayers(pixels, rects, modes, &result);
    const auto end = std::chrono::steady_clock::now();
    *pixel = static_cast<const uint32_t*>(result.pixels.buffer)[probe];
    std::free(result.pixels.buffer);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}
