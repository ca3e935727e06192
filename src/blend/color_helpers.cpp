#include "blend/color_helpers.h"

#include "blend/colour_formulas.h"

namespace layerblend {
namespace ColorHelpers {

// The entries run the lane formulas of colour_formulas.h on one float lane;
// the helpers that change a colour take it from and give it back to the
// three (distinct) references.
using Rgb = ColourFormulas::Colour<float>;

float Lum(float r, float g, float b) { return ColourFormulas::Lum(Rgb{r, g, b}); }

float Sat(float r, float g, float b) { return ColourFormulas::Sat(Rgb{r, g, b}); }

float& MinRef(float& a, float& b) { return a < b ? a : b; }
float& MaxRef(float& a, float& b) { return a > b ? a : b; }

namespace {

// Reads the colour from its three references, runs edit on it, and writes
// all three back.
template <class Edit>
void InPlace(float& r, float& g, float& b, Edit edit) {
    Rgb c{r, g, b};
    edit(c);
    r = c.r;
    g = c.g;
    b = c.b;
}

}  // namespace

void ClipColor(float& r, float& g, float& b) {
    InPlace(r, g, b, [](Rgb& c) { ColourFormulas::ClipColor(c); });
}

void SetLum(float& r, float& g, float& b, float l) {
    InPlace(r, g, b, [l](Rgb& c) { ColourFormulas::SetLum(c, l); });
}

void SetSat(float& r, float& g, float& b, float s) {
    InPlace(r, g, b, [s](Rgb& c) { ColourFormulas::SetSat(c, s); });
}

}  // namespace ColorHelpers
}  // namespace layerblend
