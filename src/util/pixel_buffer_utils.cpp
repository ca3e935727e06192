#include "util/pixel_buffer_utils.h"

#include "core/arith.h"
#include "host/failures.h"
#include "host/message_buffer.h"

namespace layerblend::PixelBufferUtils {
namespace {

constexpr uint32_t kAlphaShift = 24;
constexpr uint32_t kColourBits = 0x00FFFFFFu;

inline constexpr char kSizeMessage0[] = "width ";
inline constexpr char kSizeMessage1[] = " and height ";
inline constexpr char kSizeMessage2[] = " must be >= 0 and their product must equal length ";

// The image must be exactly length pixels of non-negative width and height:
// anything else would make the flip read past the caller's pixels and write
// past its scratch array. The product is taken in 64 bits, so that no
// wrapped product can pass for the length.
void CheckImageSize(int32_t width, int32_t height, int32_t length) {
    if (width >= 0 && height >= 0 && int64_t(width) * int64_t(height) == int64_t(length)) return;
    MessageBuffer<TextLength(kSizeMessage0) + TextLength(kSizeMessage1) + TextLength(kSizeMessage2) +
                  3 * kMaxDecimalDigits + 1>
        message;
    message.Append(kSizeMessage0);
    message.AppendDecimal(width);
    message.Append(kSizeMessage1);
    message.AppendDecimal(height);
    message.Append(kSizeMessage2);
    message.AppendDecimal(length);
    RaiseFailure(Failures::kArgumentOutOfRange, message.Text());
}

}  // namespace

bool IsFullyTransparent(const NativeArray* pixels) {
    const int32_t length = pixels->length;
    for (int32_t i = 0; i < length; ++i)
        if ((CheckedRead<uint32_t>(*pixels, i) >> kAlphaShift) != 0u) return false;
    return true;
}

void FlipVertically(Pixel32* pixels, int32_t length, const int32_t* size) {
    const int32_t width = size[0];
    const int32_t height = size[1];
    if (width == 0 || height == 0) return;
    // A negative length is AllocateArray's own failure, raised there before
    // any host call.
    if (length >= 0) CheckImageSize(width, height, length);

    NativeArray scratch = AllocateArray(length);
    WriteAccess(scratch);
    // Both blocks are tested before any pixel moves. From here length is at
    // least 1, so every copy below moves at least one byte.
    if (pixels == nullptr) RaiseFailureDiscarding(scratch, Failures::kArgumentNull, Failures::kDestination);
    if (scratch.buffer == nullptr) RaiseFailureDiscarding(scratch, Failures::kArgumentNull, Failures::kSource);

    // Always the whole image through scratch memory, never rows swapped in
    // place: a height of 1 still costs the allocation and both copies.
    Pixel32* const flipped = static_cast<Pixel32*>(scratch.buffer);
    for (int32_t r = 0; r < height; ++r) {
        const Pixel32* from = pixels + int64_t(height - 1 - r) * width;
        Pixel32* to = flipped + int64_t(r) * width;
        for (int32_t c = 0; c < width; ++c) to[c] = from[c];
    }
    for (int32_t i = 0; i < length; ++i) pixels[i] = flipped[i];

    DisposeArray(scratch);
}

void ScaleAlpha(const NativeArray* pixels, float opacity) {
    WriteAccess(*pixels);
    uint32_t* const words = static_cast<uint32_t*>(pixels->buffer);
    const int32_t length = pixels->length;
    for (int32_t i = 0; i < length; ++i) {
        const uint32_t word = CheckedRead<uint32_t>(*pixels, i);
        const float scaled = float(word >> kAlphaShift) * opacity;
        const uint32_t alpha = uint32_t(SaturatingTruncate(scaled)) & 0xFFu;
        words[i] = (word & kColourBits) | (alpha << kAlphaShift);
    }
}

}  // namespace layerblend::PixelBufferUtils
