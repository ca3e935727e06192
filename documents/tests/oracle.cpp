#include "oracle.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host.h"
#include "loader.h"

namespace layerblend::documents::test {
namespace {

const LayerblendApi& Api() {
    const hostsim::Library& lib = hostsim::Load();
    static bool initialised = false;
    if (!initialised) {
        lib.Initialize();
        initialised = true;
    }
    return lib.api;
}

LAYERBLEND_FORM_Pixel BlendOf(int32_t mode) {
    const LayerblendApi& a = Api();
    // In BlendMode order; any other value composites as Normal.
    void* const blends[] = {
        reinterpret_cast<void*>(a.PixelBlends_Normal),     reinterpret_cast<void*>(a.PixelBlends_Multiply),
        reinterpret_cast<void*>(a.PixelBlends_Screen),     reinterpret_cast<void*>(a.PixelBlends_Overlay),
        reinterpret_cast<void*>(a.PixelBlends_Darken),     reinterpret_cast<void*>(a.PixelBlends_Lighten),
        reinterpret_cast<void*>(a.PixelBlends_ColorDodge), reinterpret_cast<void*>(a.PixelBlends_ColorBurn),
        reinterpret_cast<void*>(a.PixelBlends_HardLight),  reinterpret_cast<void*>(a.PixelBlends_SoftLight),
        reinterpret_cast<void*>(a.PixelBlends_Difference), reinterpret_cast<void*>(a.PixelBlends_Exclusion),
        reinterpret_cast<void*>(a.PixelBlends_Hue),        reinterpret_cast<void*>(a.PixelBlends_Saturation),
        reinterpret_cast<void*>(a.PixelBlends_Color),      reinterpret_cast<void*>(a.PixelBlends_Luminosity),
        reinterpret_cast<void*>(a.PixelBlends_Addition),   reinterpret_cast<void*>(a.PixelBlends_Subtract),
        reinterpret_cast<void*>(a.PixelBlends_Divide),
    };
    void* const blend = mode >= 0 && mode < 19 ? blends[mode] : blends[0];
    EXPECT_NE(blend, nullptr) << "library lacks the pixel blend of mode " << mode;
    return reinterpret_cast<LAYERBLEND_FORM_Pixel>(blend);
}

}  // namespace

Image OracleComposite(int64_t x, int64_t y, int32_t w, int32_t h, const std::vector<Piece>& pieces) {
    return OracleCompositeOnto(Image(w, h), x, y, pieces);
}

Image OracleCompositeOnto(Image canvas, int64_t x, int64_t y, const std::vector<Piece>& pieces) {
    const int32_t w = canvas.width, h = canvas.height;
    for (const Piece& piece : pieces) {
        const LAYERBLEND_FORM_Pixel blend = BlendOf(piece.mode);
        for (int32_t py = 0; py < piece.image.height; ++py)
            for (int32_t px = 0; px < piece.image.width; ++px) {
                const int64_t cx = piece.x + px - x, cy = piece.y + py - y;
                if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
                Pixel32& under = canvas.At(int32_t(cx), int32_t(cy));
                const Pixel32 backdrop = under, source = piece.image.At(px, py);
                Pixel32 result{};
                blend(&backdrop, &source, &result);
                under = result;
            }
    }
    return canvas;
}

::testing::AssertionResult SamePicture(const Image& have, const Image& want) {
    if (have.width != want.width || have.height != want.height)
        return ::testing::AssertionFailure() << "size " << have.width << "x" << have.height << ", want " << want.width
                                             << "x" << want.height;
    for (int32_t y = 0; y < want.height; ++y)
        for (int32_t x = 0; x < want.width; ++x)
            if (std::memcmp(&have.At(x, y), &want.At(x, y), 4) != 0) {
                const Pixel32 h = have.At(x, y), w = want.At(x, y);
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << "): have (" << int(h.r) << "," << int(h.g) << "," << int(h.b)
                       << "," << int(h.a) << "), want (" << int(w.r) << "," << int(w.g) << "," << int(w.b) << ","
                       << int(w.a) << ")";
            }
    return ::testing::AssertionSuccess();
}

Image OracleScaleAlpha(Image image, float opacity) {
    const auto scale = reinterpret_cast<LAYERBLEND_FORM_ScaleAlpha>(Api().PixelBufferUtils_ScaleAlpha);
    NativeArray view = hostsim::MakeView(image.pixels.data(), int32_t(image.pixels.size()));
    scale(&view, opacity);
    return image;
}

}  // namespace layerblend::documents::test
