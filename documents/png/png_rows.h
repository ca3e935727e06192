// A PNG decoded row by row, from the top, so that a layer's pixels can be
// produced a band at a time without ever holding the whole layer: libspng's
// progressive decoding, which inflates only as far as the rows asked for,
// or (for a PNG pulled from a stream that is 8-bit RGB or RGBA, not
// interlaced, as painting programs write layers) the library's own
// decoder (png_rgba_rows.h).
// Input comes from memory or is pulled from a stream as the rows need it.
// An interlaced PNG stores its rows in seven passes over the whole picture,
// so it is decoded whole when its first row is asked for (painting
// programs do not interlace their layers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <layerblend/documents/records.h>

namespace layerblend::documents {

// Fills dest with the next `size` bytes of the file and returns how many it
// gave: fewer only at the end of the file. Throws an Error when the file
// cannot be read.
using PngInput = std::function<size_t(uint8_t* dest, size_t size)>;

// Up to `size` bytes from `input`, as many as it gives before its end.
size_t ReadUpTo(const PngInput& input, uint8_t* dest, size_t size);
// A PNG's four-byte big-endian number.
inline uint32_t PngNumber(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

class PngRowDecoder {
public:
    // Reads the header; an input error naming `name` when it is not a PNG.
    // Nothing is decoded yet, so the caller can check the size first.
    PngRowDecoder(const uint8_t* file, size_t size, std::string name);
    PngRowDecoder(PngInput input, std::string name);
    ~PngRowDecoder();
    PngRowDecoder(const PngRowDecoder&) = delete;
    PngRowDecoder& operator=(const PngRowDecoder&) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t rowsDone() const { return rowsDone_; }

    // The next `count` rows as straight 8-bit RGBA (a tRNS colour key made
    // into alpha, as viewers do), `count` x width pixels to `dest`. An input
    // error naming the file when its data is corrupt or ends early, or when
    // fewer than `count` rows remain.
    void ReadRows(Pixel32* dest, int32_t count);
    // About what the decoder holds while open: its state, the window of the
    // inflater and its row buffers.
    int64_t HeldBytes() const;

private:
    struct Decoder;
    void Start();
    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<class PngRgbaRows> own_;  // the library's own decoder, for the PNGs it takes
    std::string name_;
    int32_t width_ = 0, height_ = 0, rowsDone_ = 0;
};

}  // namespace layerblend::documents
