/*
 * Writes each rule's result straight into the given picture or canvas and leaves rows outside the
 * run untouched. The per-pixel arithmetic comes from pixel_rules.h, and no state is kept between
 * calls. InvertRows alone needs temporaries, one band high, because its mixing goes through the
 * library's compositor.
 */
#include "flatten/layer_rules.h"

#include "flatten/pixel_rules.h"

#include <cstddef>

namespace layerblend::documents {

void ClearHiddenColour(Image& picture, Rows rows) {
    static_assert(sizeof(Pixel32) == 4 && offsetof(Pixel32, a) == 3, "RGBA bytes in memory order");
    // The row offset is multiplied in size_t, since a large picture's pixel count can pass the
    // range of int32_t.
    uint32_t* words = reinterpret_cast<uint32_t*>(picture.pixels.data()) + size_t(rows.top) * size_t(picture.width);
    const size_t n = size_t(rows.count) * size_t(picture.width);
    for (size_t i = 0; i < n; ++i) words[i] = WithoutHiddenColour(words[i]);
}

void ApplyMask(Image& picture, int64_t x, int64_t y, const MaskPlane& mask, Rows rows) {
    for (int32_t r = rows.top; r < rows.top + rows.count; ++r)
        for (int32_t c = 0; c < picture.width; ++c) {
            Pixel32& p = picture.At(c, r);
            // Row r counts from the picture's top, so y + r is the image row the mask expects.
            // Alpha 200 under mask value 128 gives (25600 + 127) / 255 = 100. The colour stays
            // even where alpha becomes 0.
            p.a = MaskedAlpha(p.a, mask.At(x + c, y + r));
        }
}

void OpaqueCopy(const Image& base, Image& canvas, Rows rows) {
    for (int32_t y = rows.top; y < rows.top + rows.count; ++y)
        for (int32_t x = 0; x < base.width; ++x) canvas.At(x, y) = Opaque(base.At(x, y));
}

void TakeAlphaOf(const Image& base, Image& canvas, Rows rows) {
    for (int32_t y = rows.top; y < rows.top + rows.count; ++y)
        for (int32_t x = 0; x < base.width; ++x) canvas.At(x, y) = WithAlphaOf(canvas.At(x, y), base.At(x, y));
}

void InvertRows(Image& canvas, const Region& region, const MaskPlane* mask, float opacity, const Limits& limits,
                Rows rows) {
    if (rows.count <= 0) return;
    Image opaque(canvas.width, rows.count), inverted(canvas.width, rows.count);
    for (int32_t y = 0; y < rows.count; ++y)
        for (int32_t x = 0; x < canvas.width; ++x) {
            const Pixel32 p = canvas.At(x, rows.top + y);
            // Mixing over alpha 255 makes a half-transparent pixel's colours invert exactly as an
            // opaque one's would.
            opaque.At(x, y) = Opaque(p);
            inverted.At(x, y) = Inverted(p, mask ? mask->At(region.x + x, region.y + rows.top + y) : 255);
        }
    if (opacity != 1.0f) ScaleAlpha(inverted, opacity, limits);
    // The opaque copy enters as the bottom layer with a mode that copies it
    // unchanged onto the empty canvas; the inverted colours go over it.
    const Region band{region.x, region.y + rows.top, canvas.width, rows.count};
    const Image mixed = CompositeUpright(band, {{&opaque, band.x, band.y, LAYERBLEND_Multiply},
                                                {&inverted, band.x, band.y, LAYERBLEND_Normal}},
                                         limits);
    for (int32_t y = 0; y < rows.count; ++y)
        for (int32_t x = 0; x < canvas.width; ++x) {
            Pixel32& p = canvas.At(x, rows.top + y);
            // Only the temporaries were written so far, so p still holds the alpha to keep.
            p = WithAlphaOf(mixed.At(x, y), p);
        }
}

}  // namespace layerblend::documents
