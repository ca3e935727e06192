// The part of loading the library that every loader shares.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "host.h"
#include "loader_binding.h"

#ifndef LAYERBLEND_DEFAULT_LIBRARY
#define LAYERBLEND_DEFAULT_LIBRARY "liblayerblend.so"
#endif

namespace hostsim {
namespace {

std::mutex gPathLock;
std::string gPath;  // SetLibraryPath's, or empty

Library Open() {
    Library lib;
    {
        std::lock_guard<std::mutex> g(gPathLock);
        lib.path = gPath;
    }
    if (lib.path.empty()) {
        const char* env = std::getenv("LAYERBLEND_LIBRARY");
        lib.path = env && *env ? env : LAYERBLEND_DEFAULT_LIBRARY;
    }
    BindLibrary(lib);
    if (!lib.api.initialize) throw LoadError(lib.path + " has no burst.initialize");
    return lib;
}

}  // namespace

void Library::Initialize() const { api.initialize(&Resolve); }

void SetLibraryPath(const std::string& path) {
    std::lock_guard<std::mutex> g(gPathLock);
    gPath = path;
}

const Library& LoadOrThrow() {
    // A throwing initialiser leaves the static unset: the next call tries again.
    static const Library lib = Open();
    return lib;
}

const Library& Load() {
    try {
        return LoadOrThrow();
    } catch (const LoadError& e) {
        std::fprintf(stderr, "layerblend: %s\n", e.what());
        std::exit(2);
    }
}

}  // namespace hostsim
