#include "commands.h"
#include "image.h"
#include "output_file.h"
#include "png_codec.h"
#include "run_stats.h"

namespace layerblend::cli {

void WritePng(const std::string& path, const Image& image, double& encode, const PngEncodeOptions& options) {
    std::vector<uint8_t> file;
    {
        Stopwatch t(encode);
        file = EncodePng(image, options);
    }
    WriteFileAtomically(path, file);
}

}  // namespace layerblend::cli
