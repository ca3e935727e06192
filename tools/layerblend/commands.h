// The tool's commands. Each takes the arguments after its name and
// answers the exit status; failures arrive as thrown Failure.
#pragma once

#include <string>
#include <vector>

#include "png_encoder.h"

namespace layerblend::cli {

using CommandArgs = std::vector<std::string>;

int RunFlatten(const CommandArgs& args);
int RunBlend(const CommandArgs& args);
int RunSheet(const CommandArgs& args);
int RunInfo(const CommandArgs& args);

// Encodes and writes a picture atomically, adding the time of both to `encode`.
void WritePng(const std::string& path, const Image& image, double& encode, const PngEncodeOptions& options = {});

}  // namespace layerblend::cli
