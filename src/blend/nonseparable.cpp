#include "blend/nonseparable.h"

#include "blend/colour_formulas.h"
#include "core/arith.h"
#include "core/composite_over.h"

namespace layerblend {
namespace {

using Rgbf = ColourFormulas::Colour<float>;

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

// The blended colour of a mode's formula (colour_formulas.h), as bytes.
template <Rgbf (*Formula)(const Rgbf&, const Rgbf&)>
Rgb8 BlendedColour(const Pixel32& backdrop, const Pixel32& source) {
    return ToBytes(Formula(ToUnitColour(backdrop), ToUnitColour(source)));
}

}  // namespace

namespace PixelBlends {

// The blended colour replaces the source colour whatever the backdrop's
// alpha; only source-over weighs the two alphas.
void Hue(const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {
    BlendFrame<BlendedColour<&ColourFormulas::Hue<float>>>(backdrop, source, result);
}
void Saturation(const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {
    BlendFrame<BlendedColour<&ColourFormulas::Saturation<float>>>(backdrop, source, result);
}
void Color(const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {
    BlendFrame<BlendedColour<&ColourFormulas::Color<float>>>(backdrop, source, result);
}
void Luminosity(const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {
    BlendFrame<BlendedColour<&ColourFormulas::Luminosity<float>>>(backdrop, source, result);
}

}  // namespace PixelBlends
}  // namespace layerblend
