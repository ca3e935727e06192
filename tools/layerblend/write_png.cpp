/*
 * Encodes an image as PNG and writes it to a path, with one Stopwatch spanning both steps.
 */
#include "commands.h"
#include "image.h"
#include "output_file.h"
#include "png_codec.h"
#include "run_stats.h"

namespace layerblend::cli {

void WritePng(const std::string& path, const Image& image, double& encode, const PngEncodeOptions& options) {
    Stopwatch t(encode);
    WriteFileAtomically(path, EncodePng(image, options));
}

}  // namespace layerblend::cli
