// The exported boundary: one thunk per entry point and the burst.initialize
// family, all expanded from the one list in exports.h.
//
// Thunks forward their arguments unchanged. On ELF each symbol gets its
// export name through an asm label (the names start with digits or contain
// dots, so they are not C identifiers); on Windows the .def file generated
// from the same list maps each export name to the thunk's C name.
#include <layerblend/exports.h>

#include "exports/operations.h"
#include "host/host_services.h"

using namespace layerblend;

#if defined(_WIN32)
#define LB_VISIBLE
#define LB_ASM(name)
#else
#define LB_VISIBLE __attribute__((visibility("default")))
#if defined(__clang__)
#define LB_ASM(name) __asm__(name)
#else
// GCC prints labels unquoted, and a name starting with a digit trips the
// assembler; clang quotes labels itself.
#define LB_ASM(name) __asm__("\"" name "\"")
#endif
#endif

#define LB_EXPORTED(ret, impl, name, params)               \
    extern "C" LB_VISIBLE ret impl params LB_ASM(name);    \
    extern "C" ret impl params

// One macro per argument form. Channel arguments arrive as 32-bit values
// whose upper bits a host need not clear, so they are masked here: an
// 8-bit parameter would let the compiler assume they already were.
#define LB_ENTRY_Pixel(hash, group, op)                                                          \
    LB_EXPORTED(void, lb_entry_##hash, #hash,                                                    \
                (const Pixel32* backdrop, const Pixel32* source, Pixel32* result)) {             \
        group::op(*backdrop, *source, *result);                                                  \
    }
#define LB_ENTRY_Channel(hash, group, op)                                                        \
    LB_EXPORTED(uint8_t, lb_entry_##hash, #hash, (uint32_t backdrop, uint32_t source)) {         \
        return group::op(uint8_t(backdrop & 0xFFu), uint8_t(source & 0xFFu));                    \
    }
#define LB_ENTRY_Channel32(hash, group, op)                                                      \
    LB_EXPORTED(uint32_t, lb_entry_##hash, #hash, (uint32_t backdrop, uint32_t source)) {        \
        return group::op(uint8_t(backdrop & 0xFFu), uint8_t(source & 0xFFu));                    \
    }
#define LB_ENTRY_Rgb(hash, group, op) \
    LB_EXPORTED(float, lb_entry_##hash, #hash, (float r, float g, float b)) { return group::op(r, g, b); }
#define LB_ENTRY_RgbInPlace(hash, group, op) \
    LB_EXPORTED(void, lb_entry_##hash, #hash, (float* r, float* g, float* b)) { group::op(*r, *g, *b); }
#define LB_ENTRY_RgbInPlaceValue(hash, group, op)                                                \
    LB_EXPORTED(void, lb_entry_##hash, #hash, (float* r, float* g, float* b, float value)) {     \
        group::op(*r, *g, *b, value);                                                            \
    }
#define LB_ENTRY_Select(hash, group, op) \
    LB_EXPORTED(float*, lb_entry_##hash, #hash, (float* a, float* b)) { return &group::op(*a, *b); }
#define LB_ENTRY_Bounds(hash, group, op) \
    LB_EXPORTED(void, lb_entry_##hash, #hash, (const NativeArray* rects, IntRect* out)) { group::op(rects, out); }
#define LB_ENTRY_Union(hash, group, op) \
    LB_EXPORTED(void, lb_entry_##hash, #hash, (IntRect* target, const IntRect* other)) { group::op(target, other); }
#define LB_ENTRY_Transparency(hash, group, op) \
    LB_EXPORTED(uint8_t, lb_entry_##hash, #hash, (const NativeArray* pixels)) { return group::op(pixels) ? 1 : 0; }
#define LB_ENTRY_Flip(hash, group, op)                                                           \
    LB_EXPORTED(void, lb_entry_##hash, #hash, (Pixel32* pixels, int32_t length, const int32_t* size)) { \
        group::op(pixels, length, size);                                                         \
    }
#define LB_ENTRY_ScaleAlpha(hash, group, op) \
    LB_EXPORTED(void, lb_entry_##hash, #hash, (const NativeArray* pixels, float opacity)) { group::op(pixels, opacity); }
#define LB_ENTRY_Composite(hash, group, op)                                                      \
    LB_EXPORTED(void, lb_entry_##hash, #hash,                                                    \
                (const NativeArray* layerPixels, const NativeArray* layerRects,                  \
                 const NativeArray* layerBlendModes, CompositeResult* result)) {                 \
        group::op(layerPixels, layerRects, layerBlendModes, result);                             \
    }

#define LB_ENTRY(hash, group, op, form) LB_ENTRY_##form(hash, group, op)
LAYERBLEND_EXPORT_TABLE(LB_ENTRY)

// Every externals initialiser resolves the whole table, so any one of them
// initialises the library. There is no static data to prepare.
#define LB_INITIALISERS(hash, group, op, form)                                                   \
    LB_EXPORTED(void, lb_externals_##hash, "burst.initialize.externals." #hash,                  \
                (HostResolver resolver)) {                                                       \
        ResolveHostServices(resolver);                                                           \
    }                                                                                            \
    LB_EXPORTED(void, lb_statics_##hash, "burst.initialize.statics." #hash, ()) {}
LAYERBLEND_EXPORT_TABLE(LB_INITIALISERS)

LB_EXPORTED(void, lb_initialize, "burst.initialize", (HostResolver resolver)) {
#define LB_CALL_EXTERNALS(hash, group, op, form) lb_externals_##hash(resolver);
#define LB_CALL_STATICS(hash, group, op, form) lb_statics_##hash();
    LAYERBLEND_EXPORT_TABLE(LB_CALL_EXTERNALS)
    LAYERBLEND_EXPORT_TABLE(LB_CALL_STATICS)
}
