// What each loader does its own way: map the library named in lib.path and
// bind lib.api (and lib.missing) to its entries. loader.cpp does it with
// dlopen; dll_loader.cpp maps the Windows Arm64 DLL. Everything else (which
// file, the check that it can be initialised, loading once per process) is
// shared, in loader_common.cpp.
#pragma once

#include "loader.h"

namespace hostsim {

// Throws LoadError when the library cannot be mapped.
void BindLibrary(Library& lib);

}  // namespace hostsim
