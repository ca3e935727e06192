// The per-row filters of PNG for 8-bit RGBA pictures, and the usual
// adaptive choice between them: each row is stored with the filter whose
// output bytes, read as signed values, have the smallest sum of magnitudes,
// which tends to leave deflate the longest runs of small numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace layerblend::documents {

enum class PngFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Filters one row of `bytes` bytes of 4-byte pixels. `above` is the
// unfiltered row above it, or nullptr for the top row (which PNG filters
// against a row of zeros). Writes the filter type byte and then the
// `bytes` filtered bytes to `out`, and returns the filter chosen; on a tie
// the lower filter type wins, so the choice depends on the pixels only.
// On processors with AVX2 a vector path does it, byte for byte the same as
// the plain one, which is kept for others and for the tests.
PngFilter FilterRow(const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out);
PngFilter FilterRowPlain(const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out);
// Whether FilterRow takes the vector path here.
bool FilterRowIsVectorised();

}  // namespace layerblend::documents
