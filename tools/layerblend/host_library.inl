// Template part of host_library.h.
#pragma once

#include <string>

#include "failure.h"
#include "host.h"

namespace layerblend::cli {

template <class F>
void LibraryCall(const char* what, F&& call) {
    try {
        call();
    } catch (const hostsim::HostError& e) {
        throw Failure(kExitLibrary, std::string("layerblend library: ") + what + " failed: " + e.type + ": " + e.message);
    }
}

}  // namespace layerblend::cli
