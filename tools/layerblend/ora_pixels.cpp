/*
 * Both calls fetch the layer's whole file from the stack source; Size takes its byte limit from
 * the constructor's limits, Decode from its argument.
 */
#include "ora_pixels.h"

#include "png_codec.h"

namespace layerblend::cli {

PictureSize OraLayerPixels::Size(const StackNode& layer) {
    const PngSize size = ReadPngSize(source_.Read(layer.src, limits_.MaxFileBytes()), Describe(layer));
    return {size.width, size.height};
}

Image OraLayerPixels::Decode(const StackNode& layer, const Limits& limits) {
    return DecodePng(source_.Read(layer.src, limits.MaxFileBytes()), Describe(layer), limits);
}

}  // namespace layerblend::cli
