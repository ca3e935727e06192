#include "loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "host.h"

#ifndef LAYERBLEND_DEFAULT_LIBRARY
#define LAYERBLEND_DEFAULT_LIBRARY "liblayerblend.so"
#endif

namespace hostsim {
namespace {

void* Lookup(void* context, const char* name) { return dlsym(context, name); }

Library Open() {
    Library lib;
    const char* env = std::getenv("LAYERBLEND_LIBRARY");
    lib.path = env && *env ? env : LAYERBLEND_DEFAULT_LIBRARY;
    lib.handle = dlopen(lib.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) {
        std::fprintf(stderr, "layerblend: cannot load %s: %s\n", lib.path.c_str(), dlerror());
        std::exit(2);
    }
    lib.missing = layerblend_bind(&lib.api, &Lookup, lib.handle);
    if (!lib.api.initialize) {
        std::fprintf(stderr, "layerblend: %s has no burst.initialize\n", lib.path.c_str());
        std::exit(2);
    }
    return lib;
}

}  // namespace

void* Library::Symbol(const char* name) const { return dlsym(handle, name); }

void Library::Initialize() const { api.initialize(&Resolve); }

const Library& Load() {
    static const Library lib = Open();
    return lib;
}

}  // namespace hostsim
