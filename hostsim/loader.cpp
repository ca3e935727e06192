/*
 * Opens a shared library with dlopen and fills its entry table by handing the binder a dlsym
 * callback, with the library handle as the callback's context.
 */
#include "loader.h"

#include <dlfcn.h>

#include "loader_binding.h"

namespace hostsim {
namespace {

void* Lookup(void* context, const char* name) { return dlsym(context, name); }

}  // namespace

void BindLibrary(Library& lib) {
    lib.handle = dlopen(lib.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) throw LoadError("cannot load " + lib.path + ": " + dlerror());
    lib.missing = layerblend_bind(&lib.api, &Lookup, lib.handle);
}

void* Library::Symbol(const char* name) const { return dlsym(handle, name); }

}  // namespace hostsim
