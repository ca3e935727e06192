// Template part of host_library.h.
#pragma once

#include <string>

#include "core/failure.h"
#include "host.h"

namespace layerblend::documents {

template <class F>
void LibraryCall(const char* what, F&& call) {
    try {
        // A failure hands nothing the call made to anyone: the host takes
        // it back.
        hostsim::CallScope scope;
        call();
    } catch (const hostsim::HostError& e) {
        throw LibraryError(std::string("layerblend library: ") + what + " failed: " + e.type + ": " + e.message, e.type,
                           e.message);
    }
}

}  // namespace layerblend::documents
