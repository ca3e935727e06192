// Where the document library finds the blend library, for a host that
// ships it somewhere of its own (a Python module, beside itself).
#pragma once

#include <string>

namespace layerblend::documents {

// Loads and initialises the blend library from `path` now, for every
// later call, in place of the one in LAYERBLEND_LIBRARY or the one this
// build made. A library that cannot be loaded is an Error of kind Library,
// and the process goes on; without this call the first call that needs
// the library loads it, and a failure there prints one line and exits
// with status 2, which the command line documents. Asking for another
// file once the library is loaded is an Error of kind Argument.
void LoadBlendLibrary(const std::string& path);

}  // namespace layerblend::documents
