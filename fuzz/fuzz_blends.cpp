// Every pixel blend, channel blend and colour helper on arbitrary bytes and
// float bit patterns (NaN, infinities, subnormals). Besides the sanitizers'
// checks, each call must be repeatable, touch only its own arguments, call
// no host service, and keep the rules that hold for every input:
//   - a channel blend reads only the low 8 bits of its arguments;
//   - every blend but Normal returns the source unchanged over the empty
//     backdrop;
//   - MinRef and MaxRef return one of their two arguments.
// The entries are expanded from the export table by argument form.
#include <cstring>

#include "support.h"

namespace {

struct Reader {
    FuzzedDataProvider& in;
    Pixel32 Pixel() {
        const uint32_t w = in.ConsumeIntegral<uint32_t>();
        Pixel32 p;
        std::memcpy(&p, &w, 4);
        return p;
    }
    float Float() { return __builtin_bit_cast(float, in.ConsumeIntegral<uint32_t>()); }
};

uint32_t Bits(float f) { return __builtin_bit_cast(uint32_t, f); }
bool Same(const Pixel32& a, const Pixel32& b) { return std::memcmp(&a, &b, 4) == 0; }

void Exercise(LAYERBLEND_FORM_Pixel f, const char* name, Reader& r) {
    const Pixel32 backdrop = r.Pixel(), source = r.Pixel();
    // The result starts as arbitrary bytes: every blend writes it whole.
    Pixel32 first = r.Pixel(), second = r.Pixel();
    const Pixel32 b = backdrop, s = source;
    f(&b, &s, &first);
    f(&b, &s, &second);
    if (!Same(first, second)) fuzz::Fail(std::string(name) + " is not repeatable, or leaves result bytes unwritten");
    if (!Same(b, backdrop) || !Same(s, source)) fuzz::Fail(std::string(name) + " changed an input");

    const Pixel32 empty{};
    Pixel32 over{};
    f(&empty, &s, &over);
    if (std::strcmp(name, "PixelBlends::Normal") != 0 && !Same(over, s))
        fuzz::Fail(std::string(name) + " over the empty pixel does not return the source");
}

template <class F>
void ExerciseChannel(F f, const char* name, Reader& r) {
    const uint32_t b = r.in.ConsumeIntegral<uint32_t>(), s = r.in.ConsumeIntegral<uint32_t>();
    if (f(b, s) != f(b & 0xFFu, s & 0xFFu)) fuzz::Fail(std::string(name) + " reads more than the low 8 bits");
}
void Exercise(LAYERBLEND_FORM_Channel f, const char* name, Reader& r) { ExerciseChannel(f, name, r); }
void Exercise(LAYERBLEND_FORM_Channel32 f, const char* name, Reader& r) { ExerciseChannel(f, name, r); }

void Exercise(LAYERBLEND_FORM_Rgb f, const char* name, Reader& r) {
    const float x = r.Float(), y = r.Float(), z = r.Float();
    if (Bits(f(x, y, z)) != Bits(f(x, y, z))) fuzz::Fail(std::string(name) + " is not repeatable");
}

void Exercise(LAYERBLEND_FORM_RgbInPlace f, const char* name, Reader& r) {
    float x = r.Float(), y = r.Float(), z = r.Float();
    float x2 = x, y2 = y, z2 = z;
    f(&x, &y, &z);
    f(&x2, &y2, &z2);
    if (Bits(x) != Bits(x2) || Bits(y) != Bits(y2) || Bits(z) != Bits(z2))
        fuzz::Fail(std::string(name) + " is not repeatable");
}

void Exercise(LAYERBLEND_FORM_RgbInPlaceValue f, const char* name, Reader& r) {
    float x = r.Float(), y = r.Float(), z = r.Float();
    const float v = r.Float();
    float x2 = x, y2 = y, z2 = z;
    f(&x, &y, &z, v);
    f(&x2, &y2, &z2, v);
    if (Bits(x) != Bits(x2) || Bits(y) != Bits(y2) || Bits(z) != Bits(z2))
        fuzz::Fail(std::string(name) + " is not repeatable");
}

void Exercise(LAYERBLEND_FORM_Select f, const char* name, Reader& r) {
    float a = r.Float(), b = r.Float();
    const float* picked = f(&a, &b);
    if (picked != &a && picked != &b) fuzz::Fail(std::string(name) + " returned neither argument");
}

// The entries that take views are fuzzed by their own targets.
template <class F>
void Exercise(F, const char*, Reader&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::BeginInput(true);
    const LayerblendApi& api = fuzz::Api();
    Reader r{in};
    // One entry, or all of them in table order, on the input's bytes.
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    int index = 0;
#define EXERCISE(hash, group, op, form) \
    if (pick >= 42 || pick == index) Exercise(api.group##_##op, #group "::" #op, r); \
    ++index;
    LAYERBLEND_EXPORT_TABLE(EXERCISE)
#undef EXERCISE
    if (!hostsim::Calls().empty()) fuzz::Fail("a blend or helper called a host service");
    return 0;
}
