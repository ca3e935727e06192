// The layerblend shared library as the document library hosts it: loaded
// and initialised through its exported boundary with the stand-in host,
// never linked, never called below its entry points.
#pragma once

#include <layerblend/layerblend.h>

#include <layerblend/documents/records.h>

namespace layerblend::documents {

// The bound entry points, loaded and initialised on first use (from any
// thread). The host's allocator then refuses any single request above what
// `limits` allow.
const LayerblendApi& Library(const Limits& limits);

// Runs one call into the library and turns a failure it raises through the
// host into an Error of kind Library naming `what`.
template <class F>
void LibraryCall(const char* what, F&& call);

// The entry point with its argument form, or an Error of kind Library naming it when
// the loaded library lacks it.
void RequireEntry(const void* entry, const char* name);
template <class Form, class Member>
Form Entry(Member member, const char* name) {
    RequireEntry(reinterpret_cast<const void*>(member), name);
    return reinterpret_cast<Form>(member);
}

}  // namespace layerblend::documents

#include "host/host_library.inl"
