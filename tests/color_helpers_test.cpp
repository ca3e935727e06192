// The float colour helpers through their exported entries. Floats are
// compared by bit pattern; a NaN only as being NaN, since its sign and
// payload differ between processors.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "support/boundary.h"

namespace {

std::string Show(float f) {
    std::ostringstream os;
    os << std::setprecision(9) << f << " (0x" << std::hex << std::setw(8) << std::setfill('0') << FloatBits(f) << ")";
    return os.str();
}
bool Same(float have, float want) { return std::isnan(want) ? std::isnan(have) : FloatBits(have) == FloatBits(want); }

constexpr float kNaN = NAN;

struct Rgb {
    float r, g, b;
};
std::string Show(const Rgb& c) { return "(" + Show(c.r) + ", " + Show(c.g) + ", " + Show(c.b) + ")"; }
bool Same(const Rgb& have, const Rgb& want) {
    return Same(have.r, want.r) && Same(have.g, want.g) && Same(have.b, want.b);
}

TEST(ColorHelpers, LumUsesTheFloatWeightsInOrder) {
    const struct {
        Rgb in;
        float want;
    } cases[] = {
        {{1, 0, 0}, BitsFloat(0x3E99999A)}, {{0, 1, 0}, BitsFloat(0x3F170A3D)}, {{0, 0, 1}, BitsFloat(0x3DE147AE)},
        {{1, 1, 1}, 1.0f},                 {{0.5f, 0.5f, 0.5f}, 0.5f},
    };
    for (const auto& c : cases) {
        const float have = Api().ColorHelpers_Lum(c.in.r, c.in.g, c.in.b);
        EXPECT_TRUE(Same(have, c.want)) << "Lum" << Show(c.in) << ": have " << Show(have) << ", want " << Show(c.want);
    }
}

// (r*0.3 + g*0.59) + b*0.11 and r*0.3 + (g*0.59 + b*0.11) differ for some
// 8-bit colours; the library adds red and green first.
TEST(ColorHelpers, LumAddsRedAndGreenFirst) {
    const float wr = BitsFloat(0x3E99999A), wg = BitsFloat(0x3F170A3D), wb = BitsFloat(0x3DE147AE);
    int differing = 0;
    for (int c = 0; c < 256 * 256 && differing < 50; ++c) {
        volatile float r = float(c & 255) / 255.0f, g = float(c >> 8) / 255.0f, b = float((c * 7) & 255) / 255.0f;
        volatile float rg = r * wr + g * wg, gb = g * wg + b * wb;
        volatile float redGreenFirst = rg + b * wb, greenBlueFirst = r * wr + gb;
        if (FloatBits(redGreenFirst) == FloatBits(greenBlueFirst)) continue;
        ++differing;
        const float have = Api().ColorHelpers_Lum(r, g, b);
        EXPECT_EQ(FloatBits(have), FloatBits(redGreenFirst)) << "Lum(" << Show(r) << ", " << Show(g) << ", " << Show(b) << ")";
    }
    EXPECT_GT(differing, 0);
}

TEST(ColorHelpers, Sat) {
    const float have = Api().ColorHelpers_Sat(0.2f, 0.9f, 0.5f);
    EXPECT_TRUE(Same(have, 0.7f)) << "Sat(0.2, 0.9, 0.5): have " << Show(have);
    EXPECT_TRUE(Same(Api().ColorHelpers_Sat(0.5f, 0.5f, 0.5f), 0.0f));
    EXPECT_TRUE(Same(Api().ColorHelpers_Sat(-1.0f, 3.0f, 0.0f), 4.0f));
}

// Strict comparisons: the second reference on ties and whenever a NaN is
// involved.
TEST(ColorHelpers, MinRefAndMaxRefReturnOneOfTheReferences) {
    const struct {
        float a, b;
        bool minIsA, maxIsA;
    } cases[] = {
        {0.5f, 0.5f, false, false}, {0.25f, 0.5f, true, false}, {0.5f, 0.25f, false, true},
        {-0.0f, 0.0f, false, false}, {kNaN, 1.0f, false, false}, {1.0f, kNaN, false, false},
        {-INFINITY, INFINITY, true, false},
    };
    for (const auto& c : cases) {
        float a = c.a, b = c.b;
        float* const mn = Api().ColorHelpers_MinRef(&a, &b);
        float* const mx = Api().ColorHelpers_MaxRef(&a, &b);
        EXPECT_EQ(mn, c.minIsA ? &a : &b) << "MinRef(" << Show(c.a) << ", " << Show(c.b) << ") returned the "
                                          << (mn == &a ? "first" : mn == &b ? "second" : "neither") << " reference";
        EXPECT_EQ(mx, c.maxIsA ? &a : &b) << "MaxRef(" << Show(c.a) << ", " << Show(c.b) << ") returned the "
                                          << (mx == &a ? "first" : mx == &b ? "second" : "neither") << " reference";
        EXPECT_TRUE(Same(a, c.a) && Same(b, c.b)) << "selectors change nothing";
    }
}

struct InPlaceCase {
    const char* what;
    Rgb in;
    float value;  // SetLum's luminance or SetSat's saturation; unused by ClipColor
    Rgb want;
};

void CheckInPlace(const char* helper, LAYERBLEND_FORM_RgbInPlace clip, LAYERBLEND_FORM_RgbInPlaceValue set,
                  const InPlaceCase& c) {
    Rgb have = c.in;
    if (clip)
        clip(&have.r, &have.g, &have.b);
    else
        set(&have.r, &have.g, &have.b, c.value);
    EXPECT_TRUE(Same(have, c.want)) << helper << Show(c.in) << (clip ? "" : " with " + Show(c.value)) << ", " << c.what
                                    << ":\n  have " << Show(have) << "\n  want " << Show(c.want);
}

TEST(ColorHelpers, ClipColor) {
    const InPlaceCase cases[] = {
        {"inside the cube", {0, 0.5f, 1}, 0, {0, 0.5f, 1}},
        {"below 0: lands a rounding error under 0", {-0.1f, 0.3f, 0.6f}, 0, {-1.4901161e-08f, 0.2722045f, 0.47635785f}},
        {"above 1", {0.2f, 0.6f, 1.4f}, 0, {0.37692308f, 0.5846154f, 1}},
        {"both steps, second divides by the input's largest", {-0.2f, 0.5f, 1.2f}, 0,
         {0.088115245f, 0.4324174f, 0.77671957f}},
        {"equal negative channels divide 0 by 0", {-0.25f, -0.25f, -0.25f}, 0, {kNaN, kNaN, kNaN}},
        {"exactly 0 and 1 trigger nothing", {0, 0, 1}, 0, {0, 0, 1}},
    };
    for (const InPlaceCase& c : cases) CheckInPlace("ClipColor", Api().ColorHelpers_ClipColor, nullptr, c);
}

TEST(ColorHelpers, SetLum) {
    const InPlaceCase cases[] = {
        {"shift then clip above", {0.2f, 0.4f, 0.6f}, 0.8f, {0.6638656f, 0.83193284f, 1}},
        {"red to half luminance", {1, 0, 0}, 0.5f, {1, 0.28571427f, 0.28571427f}},
        {"same luminance", {0.5f, 0.5f, 0.5f}, 0.5f, {0.5f, 0.5f, 0.5f}},
    };
    for (const InPlaceCase& c : cases) CheckInPlace("SetLum", nullptr, Api().ColorHelpers_SetLum, c);
}

TEST(ColorHelpers, SetSat) {
    const float s200 = 200.0f / 255.0f;
    const InPlaceCase cases[] = {
        {"ordinary", {0.2f, 0.5f, 0.8f}, 0.3f, {0, 0.15f, 0.3f}},
        {"green = blue below red", {0.8f, 0.2f, 0.2f}, 0.5f, {0.5f, 0, 0}},
        {"red = green below blue", {0.2f, 0.2f, 0.8f}, 0.5f, {0, 0, 0.5f}},
        {"all equal", {0.5f, 0.5f, 0.5f}, 0.7f, {0, 0, 0}},
        {"all equal, negative s", {0.5f, 0.5f, 0.5f}, -3.0f, {0, 0, 0}},
        {"middle red rounds one unit below s", {4.0f / 255.0f, 4.0f / 255.0f, 1.0f / 255.0f}, s200,
         {0.7843137f, s200, 0}},
        {"s is not clamped", {0.1f, 0.4f, 0.3f}, 1.5f, {0, 1.5f, 1}},
    };
    EXPECT_EQ(FloatBits(s200), FloatBits(0.78431374f));
    EXPECT_EQ(FloatBits(0.7843137f), FloatBits(s200) - 1) << "one unit in the last place below s";
    for (const InPlaceCase& c : cases) CheckInPlace("SetSat", nullptr, Api().ColorHelpers_SetSat, c);
}

// Which channel is smallest, middle and largest when two are equal. With
// two equal values below the third and s = infinity, the smallest becomes
// 0, the middle (0 * inf) / d = NaN and the largest inf; with two equal
// values above the third, d > 1 and s = FLT_MAX, the middle overflows to
// inf while the largest becomes FLT_MAX. Each role is then visible.
TEST(ColorHelpers, SetSatTieRules) {
    const float inf = INFINITY, big = FLT_MAX;
    const InPlaceCase cases[] = {
        {"red = green below blue: smallest green, middle red", {1, 1, 2}, inf, {kNaN, 0, inf}},
        {"red = green above blue: smallest blue, middle red", {3, 3, 0.5f}, big, {inf, big, 0}},
        {"red = blue below green: smallest blue, middle red", {1, 2, 1}, inf, {kNaN, inf, 0}},
        {"red = blue above green: smallest green, middle red", {3, 0.5f, 3}, big, {inf, 0, big}},
        {"green = blue below red: smallest blue, middle green", {2, 1, 1}, inf, {inf, kNaN, 0}},
        {"green = blue above red: smallest red, middle green", {0.5f, 3, 3}, big, {0, inf, big}},
    };
    for (const InPlaceCase& c : cases) CheckInPlace("SetSat", nullptr, Api().ColorHelpers_SetSat, c);
}

// NaN inputs follow the strict comparisons: a NaN is never the smallest or
// largest by value, and the helpers neither trap nor read past their floats.
TEST(ColorHelpers, NaNInputsGiveDefinedRoles) {
    const InPlaceCase cases[] = {
        // MinRef(g, b) and MaxRef(g, b) give b when b is NaN, and so do the
        // outer calls: both pick blue, so the colour counts as grey.
        {"NaN blue ranks like a grey", {0.2f, 0.6f, kNaN}, 0.5f, {0, 0, 0}},
        // A NaN red loses every comparison: green and blue are ranked, red
        // is the middle channel and takes NaN arithmetic.
        {"NaN red is the middle", {kNaN, 0.6f, 0.2f}, 0.5f, {kNaN, 0.5f, 0}},
    };
    for (const InPlaceCase& c : cases) CheckInPlace("SetSat", nullptr, Api().ColorHelpers_SetSat, c);
    EXPECT_TRUE(std::isnan(Api().ColorHelpers_Lum(kNaN, 0, 0)));
    // Sat ranks by the same rule: with NaN red, max(g, b) - min(g, b).
    EXPECT_TRUE(Same(Api().ColorHelpers_Sat(kNaN, 0.75f, 0.25f), 0.5f));
}

}  // namespace
