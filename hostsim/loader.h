// Loads the built layerblend shared library and binds every entry point by
// its export name, as a native host would. loader.cpp does it with dlopen;
// dll_loader.cpp maps the Windows Arm64 DLL instead, for programs built to
// run it on Arm64 Linux.
#pragma once

#include <layerblend/layerblend.h>

#include <string>

namespace hostsim {

struct Library {
    void* handle = nullptr;
    LayerblendApi api{};
    int missing = 0;  // entries of the export table the library lacks
    std::string path;

    // Any exported symbol by its exact name, or null.
    void* Symbol(const char* name) const;
    // burst.initialize with the stand-in host's resolver.
    void Initialize() const;
};

// Opens the library once per process: the path in LAYERBLEND_LIBRARY if
// set, else the one this build produced. Aborts with a message on failure.
const Library& Load();

}  // namespace hostsim
