// Loads the built layerblend shared library and binds every entry point by
// its export name, as a native host would. loader.cpp does it with dlopen;
// dll_loader.cpp maps the Windows Arm64 DLL instead, for programs built to
// run it on Arm64 Linux.
#pragma once

#include <layerblend/layerblend.h>

#include <stdexcept>
#include <string>

namespace hostsim {

// The library cannot be mapped, or lacks burst.initialize; what() is the
// one-line reason ("cannot load PATH: why").
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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

// Names the file to open in place of LAYERBLEND_LIBRARY and the build's own,
// for a host that ships the library elsewhere (a Python module, beside
// itself). Has no effect once the library is open.
void SetLibraryPath(const std::string& path);

// Opens the library once per process: the path given to SetLibraryPath,
// else the one in LAYERBLEND_LIBRARY if set, else the one this build
// produced. A failure throws LoadError, and a later call tries again.
const Library& LoadOrThrow();
// The same for programs, whose users are promised exit status 2: a failure
// prints "layerblend: " and the reason on stderr and exits with it.
const Library& Load();

}  // namespace hostsim
