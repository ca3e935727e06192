#include "blend/color_helpers.h"

#include <stdint.h>

namespace layerblend {
namespace ColorHelpers {
namespace {

// The luminance weights as their float32 bit patterns, so that no decimal
// parsing can move them: 0.300000011920929, 0.589999973773956,
// 0.109999999403954. Their float sum is a little below 1, yet Lum(1, 1, 1)
// rounds to exactly 1.
constexpr float kRed = __builtin_bit_cast(float, uint32_t(0x3E99999Au));
constexpr float kGreen = __builtin_bit_cast(float, uint32_t(0x3F170A3Du));
constexpr float kBlue = __builtin_bit_cast(float, uint32_t(0x3DE147AEu));

// Value forms of MinRef and MaxRef: the same strict comparisons, so Sat and
// ClipColor rank channels exactly as SetSat does, NaN included.
float Smaller(float a, float b) { return a < b ? a : b; }
float Larger(float a, float b) { return a > b ? a : b; }

}  // namespace

float Lum(float r, float g, float b) {
    const float redGreen = r * kRed + g * kGreen;
    return redGreen + b * kBlue;
}

float Sat(float r, float g, float b) { return Larger(r, Larger(g, b)) - Smaller(r, Smaller(g, b)); }

float& MinRef(float& a, float& b) { return a < b ? a : b; }
float& MaxRef(float& a, float& b) { return a > b ? a : b; }

// L, n and x come from the input once: the second step still divides by the
// input's largest value minus L, even after the first step moved the
// channels, so a colour clipped on both sides may end below 1.
void ClipColor(float& r, float& g, float& b) {
    const float l = Lum(r, g, b);
    const float n = Smaller(r, Smaller(g, b));
    const float x = Larger(r, Larger(g, b));
    float* const channels[3] = {&r, &g, &b};
    if (n < 0.0f) {
        const float below = l - n;
        for (float* c : channels) *c = l + ((*c - l) * l) / below;
    }
    if (x > 1.0f) {
        const float above = x - l;
        const float headroom = 1.0f - l;
        for (float* c : channels) *c = l + (headroom * (*c - l)) / above;
    }
}

void SetLum(float& r, float& g, float& b, float l) {
    const float d = l - Lum(r, g, b);
    r = r + d;
    g = g + d;
    b = b + d;
    ClipColor(r, g, b);
}

// The ranking follows MinRef and MaxRef, whose ties go to the second
// argument: with all three equal both pick blue, and with two equal the
// middle channel is the one neither picks.
void SetSat(float& r, float& g, float& b, float s) {
    float& smallest = MinRef(r, MinRef(g, b));
    float& largest = MaxRef(r, MaxRef(g, b));
    if (largest > smallest) {
        float& middle = (&r != &smallest && &r != &largest) ? r : (&g != &smallest && &g != &largest) ? g : b;
        middle = ((middle - smallest) * s) / (largest - smallest);
        largest = s;
        smallest = 0.0f;
    } else {
        r = 0.0f;
        g = 0.0f;
        b = 0.0f;
    }
}

}  // namespace ColorHelpers
}  // namespace layerblend
