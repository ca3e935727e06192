#include "core/cpu_features.h"

#include <stdint.h>

namespace layerblend::CpuFeatures {

#if defined(__x86_64__) || defined(_M_X64)

namespace {

struct Regs {
    uint32_t a, b, c, d;
};

Regs Cpuid(uint32_t leaf, uint32_t subleaf) {
    Regs r;
    __asm__ volatile("cpuid" : "=a"(r.a), "=b"(r.b), "=c"(r.c), "=d"(r.d) : "a"(leaf), "c"(subleaf));
    return r;
}

// The state components the operating system saves (XCR0); only valid when
// cpuid reports OSXSAVE.
uint64_t EnabledState() {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
}

}  // namespace

bool HasSse41() { return (Cpuid(1, 0).c >> 19) & 1u; }

namespace {

// True when cpuid has leaf 7, reports AVX and OSXSAVE, and the operating
// system saves every state component in the mask (XCR0).
bool OsSavesState(uint64_t components) {
    if (Cpuid(0, 0).a < 7) return false;
    const Regs one = Cpuid(1, 0);
    const bool osxsave = (one.c >> 27) & 1u;
    const bool avx = (one.c >> 28) & 1u;
    if (!osxsave || !avx) return false;
    return (EnabledState() & components) == components;
}

}  // namespace

bool HasAvx2() {
    if (!OsSavesState(0x6u)) return false;  // SSE and AVX state
    return (Cpuid(7, 0).b >> 5) & 1u;
}

bool HasAvx512() {
    // SSE, AVX, opmask, the upper halves of zmm0-15 and zmm16-31.
    if (!OsSavesState(0xE6u)) return false;
    const uint32_t b = Cpuid(7, 0).b;
    const uint32_t wanted = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);  // F, DQ, BW, VL
    return (b & wanted) == wanted;
}

#else

bool HasSse41() { return false; }
bool HasAvx2() { return false; }
bool HasAvx512() { return false; }

#endif

}  // namespace layerblend::CpuFeatures
