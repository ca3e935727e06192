// The part of loading the library that every loader shares.
#include <cstdio>
#include <cstdlib>

#include "host.h"
#include "loader_binding.h"

#ifndef LAYERBLEND_DEFAULT_LIBRARY
#define LAYERBLEND_DEFAULT_LIBRARY "liblayerblend.so"
#endif

namespace hostsim {
namespace {

Library Open() {
    Library lib;
    const char* env = std::getenv("LAYERBLEND_LIBRARY");
    lib.path = env && *env ? env : LAYERBLEND_DEFAULT_LIBRARY;
    BindLibrary(lib);
    if (!lib.api.initialize) {
        std::fprintf(stderr, "layerblend: %s has no burst.initialize\n", lib.path.c_str());
        std::exit(2);
    }
    return lib;
}

}  // namespace

void Library::Initialize() const { api.initialize(&Resolve); }

const Library& Load() {
    static const Library lib = Open();
    return lib;
}

}  // namespace hostsim
