// Writes an output file so that a reader never sees a partial one: the
// bytes go to a temporary file beside it, which is renamed over the
// destination only once it is complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace layerblend::cli {

// A failure with kExitOutput naming `path` when the file cannot be written;
// the destination is then left as it was and no temporary file remains.
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace layerblend::cli
