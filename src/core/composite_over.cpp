#include "core/composite_over.h"

#include "core/arith.h"

namespace layerblend {

void CompositeOver(const Pixel32& backdrop, uint32_t sa, uint32_t xr, uint32_t xg, uint32_t xb,
                   Pixel32& result) {
    const float alphaS = ToUnit(sa);
    const float k = 1.0f - alphaS;
    const float coveredBelow = k * float(backdrop.a);  // rounded before Sa is added
    const uint32_t ar = uint32_t(int32_t(coveredBelow + float(sa)));  // 0..255
    result = FromWord(ar << 24);

    // 255/Ar; both alphas 0 is the only Ar of 0, and then every colour is 0.
    const float scale = ar != 0u ? 255.0f / float(ar) : 1.0f;
    const float wb = (k * float(backdrop.a)) / 255.0f;

    const uint32_t x[3] = {xr, xg, xb};
    uint8_t* const out[3] = {&result.r, &result.g, &result.b};
    const uint8_t* const cb[3] = {&backdrop.r, &backdrop.g, &backdrop.b};
    for (int c = 0; c < 3; ++c) {
        const float fromSource = alphaS * float(x[c]);
        const float fromBackdrop = wb * float(*cb[c]);
        const float v = scale * (fromSource + fromBackdrop);
        *out[c] = uint8_t(TruncateToChannel(v));
    }
}

namespace PixelBlends {

void Normal(const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {
    const Pixel32 s = source;  // read whole before the first write
    CompositeOver(backdrop, s.a, s.r, s.g, s.b, result);
}

}  // namespace PixelBlends
}  // namespace layerblend
