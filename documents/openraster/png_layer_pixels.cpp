#include "openraster/png_layer_pixels.h"

#include "core/failure.h"
#include "png/png_codec.h"

namespace layerblend::documents {

namespace {
// The signature and the IHDR chunk, which holds width and height.
constexpr size_t kPngHeadBytes = 8 + 8 + 13 + 4;
}  // namespace

PictureSize PngLayerPixels::Size(const StackNode& layer) {
    const std::string where = Describe(layer);
    const PngSize size = ReadPngSize(source_.ReadHead(layer.src, kPngHeadBytes, limits_.MaxFileBytes()), where);
    return {size.width, size.height};
}

Image PngLayerPixels::Decode(const StackNode& layer, const Limits& limits) {
    const std::string where = Describe(layer);
    return DecodePng(source_.Read(layer.src, limits.MaxFileBytes()), where, limits);
}

std::unique_ptr<PngRowDecoder> PngLayerPixels::OpenRows(const StackNode& layer, const Limits& limits) {
    const std::string where = Describe(layer);
    std::shared_ptr<StackStream> stream = source_.Open(layer.src, limits.MaxFileBytes());
    auto rows = std::make_unique<PngRowDecoder>(
        [stream](uint8_t* dest, size_t size) { return stream->Read(dest, size); }, where);
    CheckPictureSize(where, rows->width(), rows->height(), limits);
    return rows;
}

}  // namespace layerblend::documents
