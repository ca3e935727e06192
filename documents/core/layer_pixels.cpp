/*
 * Reads a whole layer or mask into memory through the row readers, in one read from row 0 with its
 * parts run in order on the calling thread.
 */
#include "core/layer_pixels.h"

namespace layerblend::documents {

Image LayerPixels::Decode(const StackNode& layer, const Limits& limits) {
    const std::unique_ptr<RowSource> rows = OpenRows(layer, limits);
    // Checked before the image is allocated; the int32_t casts rely on it.
    CheckPictureSize(Describe(layer), rows->width(), rows->height(), limits);
    Image image(int32_t(rows->width()), int32_t(rows->height()));
    rows->Read(0, rows->height(), reinterpret_cast<uint8_t*>(image.pixels.data()), InOrder);
    return image;
}

MaskPlane LayerPixels::Mask(const StackNode& node, const Limits& limits) {
    MaskPlane mask = MaskShape(node, limits);
    // CheckPictureSize would refuse an empty mask.
    if (mask.width * mask.height == 0) return mask;
    CheckPictureSize(Describe(node) + ": mask", mask.width, mask.height, limits);
    const std::unique_ptr<RowSource> rows = OpenMaskRows(node, limits);
    mask.values.resize(size_t(mask.width) * size_t(mask.height));
    rows->Read(0, mask.height, mask.values.data(), InOrder);
    return mask;
}

}  // namespace layerblend::documents
