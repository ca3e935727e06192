// The tool's commands, a thin shell over the document library. Each takes
// the arguments after its name and answers the exit status; failures arrive
// as thrown documents::Error.
#pragma once

#include <layerblend/documents.h>

#include <string>
#include <vector>

namespace layerblend::cli {

using namespace layerblend::documents;

using CommandArgs = std::vector<std::string>;

int RunFlatten(const CommandArgs& args);
int RunBlend(const CommandArgs& args);
int RunSheet(const CommandArgs& args);
int RunInfo(const CommandArgs& args);
int RunExtract(const CommandArgs& args);

// Encodes and writes a picture atomically, adding the time of both to `encode`.
inline void WritePng(const std::string& path, const Image& image, double& encode,
                     const PngEncodeOptions& options = {}) {
    Stopwatch t(encode);
    documents::WritePng(path, image, options);
}

}  // namespace layerblend::cli
