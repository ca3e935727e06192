// The C++ side of the C# binding's benchmark: the same CompositeLayers call
// as BindingBench.cs makes, on the same views, from a plain C++ host. The
// benchmark loads this library into its own process and calls it by turns
// with its own calls, so that both run on the same data and memory under the
// same load. The library is opened here from a copy of its file: a copy has
// its own table of host services, which this host fills with its own (blocks
// from malloc, handles that always pass), leaving the C# host's alone.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <layerblend/layerblend.h>

namespace {

// Services: blocks from malloc, handles on one version word that always passes.
uint32_t gVersion = 8;
void Allow(void*) {}
uint32_t No(void*) { return 0; }
void Free(void* block, int32_t) { std::free(block); }
void* Malloc(int64_t size, int32_t, int32_t, int32_t) { return std::malloc(size > 0 ? size_t(size) : 1); }
uint32_t NotInJob() { return 0; }
void Create(void* h) {
    auto* handle = static_cast<AtomicSafetyHandle*>(h);
    handle->versionCell = &gVersion;
    handle->version = 8;
    handle->hostData = 1;
}
void Abort(const char* type, const char* message) {
    std::fprintf(stderr, "the library raised %s: %s\n", type, message);
    std::exit(1);
}
void Nothing() {}

void* Resolve(const char* name) {
    const char* tail = std::strrchr(name, ':');
    tail = tail ? tail + 1 : name;
    if (!std::strcmp(name, "burst_abort")) return reinterpret_cast<void*>(&Abort);
    if (!std::strcmp(tail, "MallocTracked")) return reinterpret_cast<void*>(&Malloc);
    if (!std::strcmp(tail, "FreeTracked")) return reinterpret_cast<void*>(&Free);
    if (!std::strcmp(tail, "get_IsExecutingJob")) return reinterpret_cast<void*>(&NotInJob);
    if (!std::strcmp(tail, "Create_Injected")) return reinterpret_cast<void*>(&Create);
    if (!std::strcmp(tail, "IsDefaultValue") || !std::strcmp(tail, "IsTempMemoryHandle_Injected"))
        return reinterpret_cast<void*>(&No);
    if (!std::strcmp(tail, "SetNestedContainer_Injected")) return reinterpret_cast<void*>(&Nothing);
    return reinterpret_cast<void*>(&Allow);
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
