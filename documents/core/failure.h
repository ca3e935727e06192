// Raising the library's Error: an input error names the file (and the entry
// or layer inside it) the problem is in.
#pragma once

#include <layerblend/documents/records.h>

#include <string>

namespace layerblend::documents {

[[noreturn]] inline void InputError(const std::string& where, const std::string& problem) {
    throw Error(ErrorKind::BadInput, where + ": " + problem);
}

}  // namespace layerblend::documents
