/* layerblend: the public C interface for native hosts.
 *
 * The library exports plain C functions under 32-hex-digit names plus the
 * burst.initialize family. This header describes the records that cross the
 * boundary, the argument form of every entry point, and a binding helper that
 * looks every entry up by its export name, so that a host can call
 * api.PixelBlends_Multiply(...) without knowing the hex names.
 *
 * Compiles as C99 and as C++.
 */
#ifndef LAYERBLEND_LAYERBLEND_H
#define LAYERBLEND_LAYERBLEND_H

#include <stddef.h>
#include <stdint.h>

#include "exports.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One straight-colour RGBA pixel; the empty pixel has all four bytes 0. */
typedef struct Pixel32 {
    uint8_t r, g, b, a;
} Pixel32;

/* x, y, width, height; width and height may be negative. */
typedef struct IntRect {
    int32_t x, y, width, height;
} IntRect;

typedef struct AtomicSafetyHandle {
    uint32_t* versionCell; /* host-owned version word */
    int32_t version;
    int32_t hostData;
} AtomicSafetyHandle;

typedef struct NativeArray {
    void* buffer;
    int32_t length;
    int32_t minIndex;
    int32_t maxIndex;
    AtomicSafetyHandle safety;
    int32_t allocator;
} NativeArray;

typedef struct CompositeResult {
    IntRect bounds;
    NativeArray pixels; /* the canvas, rows by increasing y; owned by the caller */
} CompositeResult;

/* Element i of the layerPixels view of CompositeLayers: the address of layer
 * i's first pixel. Its rows run from the layer rectangle's largest y down,
 * the reverse of the canvas's rows; columns keep their order. */
typedef uint64_t LayerblendPixelAddress;

/* The records cross the boundary byte for byte, with natural alignment, so
 * the width of a pointer fixes their layout: 64-bit targets, and wasm32,
 * whose 4-byte pointers move every later field up. */
#if defined(__cplusplus)
#define LAYERBLEND_LAYOUT_(name, cond) static_assert(cond, "layerblend record layout: " #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define LAYERBLEND_LAYOUT_(name, cond) _Static_assert(cond, "layerblend record layout: " #name)
#else
#define LAYERBLEND_LAYOUT_(name, cond) typedef char layerblend_layout_##name[(cond) ? 1 : -1]
#endif
/* P64 holds on 64-bit targets, P32 on 32-bit ones; any other width fails. */
#define LAYERBLEND_WIDTH_(p64, p32) (sizeof(void*) == 8 ? (p64) : sizeof(void*) == 4 && (p32))
LAYERBLEND_LAYOUT_(Pixel32, sizeof(Pixel32) == 4 && offsetof(Pixel32, a) == 3);
LAYERBLEND_LAYOUT_(IntRect, sizeof(IntRect) == 16 && offsetof(IntRect, height) == 12);
LAYERBLEND_LAYOUT_(AtomicSafetyHandle,
                   LAYERBLEND_WIDTH_(sizeof(AtomicSafetyHandle) == 16 && offsetof(AtomicSafetyHandle, version) == 8 &&
                                         offsetof(AtomicSafetyHandle, hostData) == 12,
                                     sizeof(AtomicSafetyHandle) == 12 && offsetof(AtomicSafetyHandle, version) == 4 &&
                                         offsetof(AtomicSafetyHandle, hostData) == 8));
LAYERBLEND_LAYOUT_(NativeArray,
                   LAYERBLEND_WIDTH_(sizeof(NativeArray) == 48 && offsetof(NativeArray, length) == 8 &&
                                         offsetof(NativeArray, minIndex) == 12 && offsetof(NativeArray, maxIndex) == 16 &&
                                         offsetof(NativeArray, safety) == 24 && offsetof(NativeArray, allocator) == 40,
                                     sizeof(NativeArray) == 32 && offsetof(NativeArray, length) == 4 &&
                                         offsetof(NativeArray, minIndex) == 8 && offsetof(NativeArray, maxIndex) == 12 &&
                                         offsetof(NativeArray, safety) == 16 && offsetof(NativeArray, allocator) == 28));
LAYERBLEND_LAYOUT_(CompositeResult,
                   LAYERBLEND_WIDTH_(sizeof(CompositeResult) == 64 && offsetof(CompositeResult, pixels) == 16,
                                     sizeof(CompositeResult) == 48 && offsetof(CompositeResult, pixels) == 16));
#undef LAYERBLEND_WIDTH_
#undef LAYERBLEND_LAYOUT_

/* BlendMode values (a 32-bit signed integer per layer); any other value
 * composites as Normal. */
typedef int32_t LayerblendBlendMode;
enum {
    LAYERBLEND_Normal = 0,
    LAYERBLEND_Multiply = 1,
    LAYERBLEND_Screen = 2,
    LAYERBLEND_Overlay = 3,
    LAYERBLEND_Darken = 4,
    LAYERBLEND_Lighten = 5,
    LAYERBLEND_ColorDodge = 6,
    LAYERBLEND_ColorBurn = 7,
    LAYERBLEND_HardLight = 8,
    LAYERBLEND_SoftLight = 9,
    LAYERBLEND_Difference = 10,
    LAYERBLEND_Exclusion = 11,
    LAYERBLEND_Hue = 12,
    LAYERBLEND_Saturation = 13,
    LAYERBLEND_Color = 14,
    LAYERBLEND_Luminosity = 15,
    LAYERBLEND_Addition = 16,
    LAYERBLEND_Subtract = 17,
    LAYERBLEND_Divide = 18
};

/* Answers the address of a host service by its exact name, or null. */
typedef void* (*LayerblendResolver)(const char* name);

/* The argument forms of the entry points (the last column of exports.h), as
 * LAYERBLEND_FORM_Pixel, ..., from the form list in exports.h; and the form
 * of burst.initialize. */
#define LAYERBLEND_FORM_TYPEDEF_(form, ret, params) typedef ret(*LAYERBLEND_FORM_##form) params;
LAYERBLEND_FORM_TABLE(LAYERBLEND_FORM_TYPEDEF_)
#undef LAYERBLEND_FORM_TYPEDEF_

typedef LAYERBLEND_FORM_Initialize LayerblendInitialize;

/* Every entry point by its readable name; null where the library lacks it. */
typedef struct LayerblendApi {
    LayerblendInitialize initialize; /* "burst.initialize" */
#define LAYERBLEND_API_MEMBER_(hash, group, op, form) LAYERBLEND_FORM_##form group##_##op;
    LAYERBLEND_EXPORT_TABLE(LAYERBLEND_API_MEMBER_)
#undef LAYERBLEND_API_MEMBER_
} LayerblendApi;

/* The entry points by readable name, as indexes into the export table:
 * LAYERBLEND_ENTRY_PixelBlends_Multiply, ..., and the export name of each. */
enum {
#define LAYERBLEND_ENTRY_INDEX_(hash, group, op, form) LAYERBLEND_ENTRY_##group##_##op,
    LAYERBLEND_EXPORT_TABLE(LAYERBLEND_ENTRY_INDEX_)
#undef LAYERBLEND_ENTRY_INDEX_
    LAYERBLEND_ENTRY_COUNT
};

/* "8c703e8c2505e295a103d76dea16df43" for LAYERBLEND_ENTRY_PixelBlends_Multiply;
 * null for an index outside the table. */
static inline const char* layerblend_export_name(int entry)
{
    static const char* const names[] = {
#define LAYERBLEND_ENTRY_NAME_(hash, group, op, form) #hash,
        LAYERBLEND_EXPORT_TABLE(LAYERBLEND_ENTRY_NAME_)
#undef LAYERBLEND_ENTRY_NAME_
    };
    return entry >= 0 && entry < LAYERBLEND_ENTRY_COUNT ? names[entry] : NULL;
}

/* Looks up one exported symbol; dlsym or GetProcAddress behind a context. */
typedef void* (*LayerblendLookup)(void* context, const char* exportName);

/* Fills api from lookup and answers how many entries were missing (0 when
 * the library has every entry point this header knows). */
static inline int layerblend_bind(LayerblendApi* api, LayerblendLookup lookup, void* context)
{
    int missing = 0;
    void* p;
    p = lookup(context, "burst.initialize");
    missing += p == NULL;
    *(void**)&api->initialize = p;
#define LAYERBLEND_BIND_(hash, group, op, form) \
    p = lookup(context, #hash);                  \
    missing += p == NULL;                        \
    *(void**)&api->group##_##op = p;
    LAYERBLEND_EXPORT_TABLE(LAYERBLEND_BIND_)
#undef LAYERBLEND_BIND_
    return missing;
}

#ifdef __cplusplus
}
#endif

#endif
