#include "blend/nonseparable.h"

#include "blend/color_helpers.h"
#include "core/arith.h"
#include "core/composite_over.h"

namespace layerblend {
namespace {

struct Rgbf {
    float r, g, b;
};

Rgbf ToUnitColour(const Pixel32& p) { return Rgbf{ToUnit(p.r), ToUnit(p.g), ToUnit(p.b)}; }

// Back to bytes: times 255, nearest with ties to even, low 8 bits. For 8-bit
// input the product stays within about -0.00002..255.00003. A blended
// channel can still be NaN: a grey whose Lum rounds one unit above its own
// value (levels 29, 45, 58, 77, ...) set to luminance 0 becomes three equal
// negative channels, and ClipColor then divides 0 by 0. Such a channel
// becomes 0, the right colour too (a grey given black's luminosity), and
// the same on every processor, which a plain NaN conversion is not.
Rgb8 ToBytes(const Rgbf& c) {
    return Rgb8{uint8_t(RoundHalfEvenLow8(c.r * 255.0f)), uint8_t(RoundHalfEvenLow8(c.g * 255.0f)),
                uint8_t(RoundHalfEvenLow8(c.b * 255.0f))};
}

Rgb8 HueColour(const Pixel32& backdrop, const Pixel32& source) {
    const Rgbf cb = ToUnitColour(backdrop);
    Rgbf c = ToUnitColour(source);
    ColorHelpers::SetSat(c.r, c.g, c.b, ColorHelpers::Sat(cb.r, cb.g, cb.b));
    ColorHelpers::SetLum(c.r, c.g, c.b, ColorHelpers::Lum(cb.r, cb.g, cb.b));
    return ToBytes(c);
}

Rgb8 SaturationColour(const Pixel32& backdrop, const Pixel32& source) {
    const Rgbf cs = ToUnitColour(source);
    Rgbf c = ToUnitColour(backdrop);
    const float backdropLum = ColorHelpers::Lum(c.r, c.g, c.b);  // before SetSat moves c
    ColorHelpers::SetSat(c.r, c.g, c.b, ColorHelpers::Sat(cs.r, cs.g, cs.b));
    ColorHelpers::SetLum(c.r, c.g, c.b, backdropLum);
    return ToBytes(c);
}

Rgb8 ColorColour(const Pixel32& backdrop, const Pixel32& source) {
    const Rgbf cb = ToUnitColour(backdrop);
    Rgbf c = ToUnitColour(source);
    ColorHelpers::SetLum(c.r, c.g, c.b, ColorHelpers::Lum(cb.r, cb.g, cb.b));
    return ToBytes(c);
}

Rgb8 LuminosityColour(const Pixel32& backdrop, const Pixel32& source) {
    const Rgbf cs = ToUnitColour(source);
    Rgbf c = ToUnitColour(backdrop);
    ColorHelpers::SetLum(c.r, c.g, c.b, ColorHelpers::Lum(cs.r, cs.g, cs.b));
    return ToBytes(c);
}

}  // namespace

namespace PixelBlends {

// The blended colour replaces the source colour whatever the backdrop's
// alpha; only source-over weighs the two alphas.
void Hue(const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {
    BlendFrame<HueColour>(backdrop, source, result);
}
void Saturation(const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {
    BlendFrame<SaturationColour>(backdrop, source, result);
}
void Color(const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {
    BlendFrame<ColorColour>(backdrop, source, result);
}
void Luminosity(const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {
    BlendFrame<LuminosityColour>(backdrop, source, result);
}

}  // namespace PixelBlends
}  // namespace layerblend
