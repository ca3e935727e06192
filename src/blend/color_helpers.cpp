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

void ClipColor(float& r, float& g, float& b) {
    Rgb c{r, g, b};
    ColourFormulas::ClipColor(c);
    r = c.r;
    g = c.g;
    b = c.b;
}

void SetLum(float& r, float& g, float& b, float l) {
    Rgb c{r, g, b};
    ColourFormulas::SetLum(c, l);
    r = c.r;
    g = c.g;
    b = c.b;
}

void SetSat(float& r, float& g, float& b, float s) {
    Rgb c{r, g, b};
    ColourFormulas::SetSat(c, s);
    r = c.r;
    g = c.g;
    b = c.b;
}

}  // namespace ColorHelpers
}  // namespace layerblend
