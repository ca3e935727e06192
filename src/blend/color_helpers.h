// The float colour helpers from which the non-separable modes are built. A
// colour is three single-precision channels; the helpers accept any float
// and check nothing, so non-finite values and zero divisors follow IEEE
// arithmetic.
#pragma once

namespace layerblend {
namespace ColorHelpers {

// (r*0.3 + g*0.59) + b*0.11 with the float32 weights.
float Lum(float r, float g, float b);
// The largest channel minus the smallest.
float Sat(float r, float g, float b);
// Pulls a colour back into the unit cube around its own luminance.
void ClipColor(float& r, float& g, float& b);
// Shifts a colour to luminance l, then clips it.
void SetLum(float& r, float& g, float& b, float l);
// Gives a colour saturation s (not clamped), keeping its hue.
void SetSat(float& r, float& g, float& b, float s);
// a when a < b, else b; a when a > b, else b. Ties and NaN give b.
float& MinRef(float& a, float& b);
float& MaxRef(float& a, float& b);

}  // namespace ColorHelpers
}  // namespace layerblend
