/* The one list of layerblend's 42 entry points, in initialisation order.
 *
 * Each row is LAYERBLEND_ENTRY(hash, group, operation, form):
 *   hash       the 32-hex-digit export name of the entry point;
 *   group, operation
 *              the readable name (PixelBlends + Multiply);
 *   form       the argument form, one of the LAYERBLEND_FORM_* signatures in
 *              layerblend.h.
 *
 * Everything that needs the list expands it: the library's entry thunks and
 * initialisers, the Windows .def file and the export checks (both parsed from
 * this file by cmake/ExportTable.cmake, so keep one row per line), and the
 * host-side binding in layerblend.h. Adding an entry point is one row here.
 *
 * The argument forms have a list of their own below, LAYERBLEND_FORM_TABLE:
 * each row is LAYERBLEND_FORM(form, return type, (parameters)) in C, with
 * the records and types of layerblend.h. It gives layerblend.h its
 * LAYERBLEND_FORM_* signatures, and csharp/GenerateEntries.cmake reads it
 * (one row per line, like the entries) to write the C# declarations and the
 * C# host's call frame, so that a form is written down once.
 */
#ifndef LAYERBLEND_EXPORTS_H
#define LAYERBLEND_EXPORTS_H

#define LAYERBLEND_EXPORT_TABLE(LAYERBLEND_ENTRY) \
    LAYERBLEND_ENTRY(c95600f9de518a085737386509d9b8d4, PixelBlends, Exclusion, Pixel) \
    LAYERBLEND_ENTRY(2de8ddd22a8f6d0ef2b8eff2887c8633, ChannelBlends, Multiply, Channel) \
    LAYERBLEND_ENTRY(b4029c39bb5da310eede85aa3cf2dce8, ColorHelpers, Lum, Rgb) \
    LAYERBLEND_ENTRY(e59d509ebc82e310a8a65f4e56b9f4eb, RectUtils, Bounds, Bounds) \
    LAYERBLEND_ENTRY(d975fb982e0fa0205a255afb5261f506, PixelBufferUtils, IsFullyTransparent, Transparency) \
    LAYERBLEND_ENTRY(fb505ad7275baf2b23bc1be4b6236344, PixelBlends, Subtract, Pixel) \
    LAYERBLEND_ENTRY(695035de84a6c938d76b2d5a542459e2, PixelBlends, Divide, Pixel) \
    LAYERBLEND_ENTRY(852e9911b6f7234136fa22e6c566a701, PixelBlends, Darken, Pixel) \
    LAYERBLEND_ENTRY(233180522d2f5149a6f34e240be3c17a, ChannelBlends, Exclusion, Channel) \
    LAYERBLEND_ENTRY(0e9b04385880bf494c03009166ae81c1, ColorHelpers, SetSat, RgbInPlaceValue) \
    LAYERBLEND_ENTRY(d40b89f31fe9ad4e980a7e29e801ac4c, PixelBlends, Hue, Pixel) \
    LAYERBLEND_ENTRY(e256ee98e7ae72608aa5eddede910370, ChannelBlends, Screen, Channel) \
    LAYERBLEND_ENTRY(600d8348af754a677992c9ab11a02056, ColorHelpers, MinRef, Select) \
    LAYERBLEND_ENTRY(a75d4e681d117769f8788a26afc1504e, PixelBufferUtils, FlipVertically, Flip) \
    LAYERBLEND_ENTRY(9ae5cd7b9b78036ce6a237afc872882f, PixelBlends, ColorDodge, Pixel) \
    LAYERBLEND_ENTRY(02c339d986f05b6dfa1d96ab3677d293, ChannelBlends, DivideUnclamped, Channel32) \
    LAYERBLEND_ENTRY(b4b6044b4438966d5d1974c91fbe9992, PixelBlends, Addition, Pixel) \
    LAYERBLEND_ENTRY(053cdab268d86e7aa0aa081d7c85e0eb, ColorHelpers, SetLum, RgbInPlaceValue) \
    LAYERBLEND_ENTRY(494c7fbf602a6a7eb14fa946b73b8e7a, ChannelBlends, ColorDodge, Channel) \
    LAYERBLEND_ENTRY(952f1e3d042caa7e801b607f42221059, PixelBlends, Lighten, Pixel) \
    LAYERBLEND_ENTRY(8c703e8c2505e295a103d76dea16df43, PixelBlends, Multiply, Pixel) \
    LAYERBLEND_ENTRY(c5e67784c86f059c539830502812ad19, PixelBlends, ColorBurn, Pixel) \
    LAYERBLEND_ENTRY(2eb857af279ae9a5d1bf8f7dbc5db440, ChannelBlends, ColorBurn, Channel) \
    LAYERBLEND_ENTRY(ad3699e992ad3caab6e03ed442dc1e91, PixelBlends, Saturation, Pixel) \
    LAYERBLEND_ENTRY(240d088b87174ab6281de7206ceecee7, PixelBlends, Luminosity, Pixel) \
    LAYERBLEND_ENTRY(0cd19a5fce6e30b85645c47e1669eb02, PixelBlends, Overlay, Pixel) \
    LAYERBLEND_ENTRY(6ee2e97802c074b9e5f1d7ffea4f2084, ChannelBlends, SoftLight, Channel) \
    LAYERBLEND_ENTRY(432a75fab10162bd17886c134f44d4bb, PixelBlends, HardLight, Pixel) \
    LAYERBLEND_ENTRY(c536024319e748be9f5e73059761ff84, PixelBlends, Difference, Pixel) \
    LAYERBLEND_ENTRY(ccc5f9dabfd031c54db57eb2d49e7441, PixelBlends, Normal, Pixel) \
    LAYERBLEND_ENTRY(0abb28cca03bb5c54a93b39c6be28169, ChannelBlends, HardLight, Channel) \
    LAYERBLEND_ENTRY(f6b4868c3e9ab1cc4af920af1a179ae7, PixelBlends, Screen, Pixel) \
    LAYERBLEND_ENTRY(42e17513ae5868d852cab034d3883b3f, ColorHelpers, Sat, Rgb) \
    LAYERBLEND_ENTRY(8ea40515283c22db9c9580616b6483bd, ColorHelpers, ClipColor, RgbInPlace) \
    LAYERBLEND_ENTRY(56406dcfe2a5d4dccb8e6dbafae98dd9, Compositing, CompositeLayers, Composite) \
    LAYERBLEND_ENTRY(58ac227ac14fbede967dc89b99f12766, RectUtils, Union, Union) \
    LAYERBLEND_ENTRY(e4beef104b4efde37dc61fb3b586147b, PixelBufferUtils, ScaleAlpha, ScaleAlpha) \
    LAYERBLEND_ENTRY(301b5fee6ed3ceec14ef1172e5f55923, ColorHelpers, MaxRef, Select) \
    LAYERBLEND_ENTRY(05c5fea4d34568ee5edd4825a544542e, ChannelBlends, Difference, Channel) \
    LAYERBLEND_ENTRY(fb7559aa2f89f2ef8eccb60d658f8ea5, PixelBlends, SoftLight, Pixel) \
    LAYERBLEND_ENTRY(a70fbc8cbb64e5f8db53d6f07a8e4bbe, PixelBlends, Color, Pixel) \
    LAYERBLEND_ENTRY(48c9dc79efe92efebeea9bdda6ff5768, ChannelBlends, Divide, Channel)

/* Channel arguments are 32-bit: only their low 8 bits count. Initialize is
 * the form of burst.initialize, which is no row of the entry table. */
#define LAYERBLEND_FORM_TABLE(LAYERBLEND_FORM) \
    LAYERBLEND_FORM(Pixel, void, (const Pixel32* backdrop, const Pixel32* source, Pixel32* result)) \
    LAYERBLEND_FORM(Channel, uint8_t, (uint32_t backdrop, uint32_t source)) \
    LAYERBLEND_FORM(Channel32, uint32_t, (uint32_t backdrop, uint32_t source)) \
    LAYERBLEND_FORM(Rgb, float, (float r, float g, float b)) \
    LAYERBLEND_FORM(RgbInPlace, void, (float* r, float* g, float* b)) \
    LAYERBLEND_FORM(RgbInPlaceValue, void, (float* r, float* g, float* b, float value)) \
    LAYERBLEND_FORM(Select, float*, (float* a, float* b)) \
    LAYERBLEND_FORM(Bounds, void, (const NativeArray* rects, IntRect* out)) \
    LAYERBLEND_FORM(Union, void, (IntRect* target, const IntRect* other)) \
    LAYERBLEND_FORM(Transparency, uint8_t, (const NativeArray* pixels)) \
    LAYERBLEND_FORM(Flip, void, (Pixel32* pixels, int32_t length, const int32_t* size)) \
    LAYERBLEND_FORM(ScaleAlpha, void, (const NativeArray* pixels, float opacity)) \
    LAYERBLEND_FORM(Composite, void, (const NativeArray* layerPixels, const NativeArray* layerRects, const NativeArray* layerBlendModes, CompositeResult* result)) \
    LAYERBLEND_FORM(Initialize, void, (LayerblendResolver resolver))

#endif
