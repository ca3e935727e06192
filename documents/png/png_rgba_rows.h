// The PNGs painting programs write for layers, decoded by the library
// itself: 8-bit RGB or RGBA, not interlaced, the image data straight after
// the header. The image data is inflated with ISA-L (about three times
// libspng's decoding speed on such layers, which is what bounds a flatten
// of a few large layers) and the rows unfiltered here; every chunk's CRC
// and the stream's checksum are checked. Any other PNG is libspng's
// (png_rows.h decides); tests hold the two to the same pixels and the same
// refusals.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <layerblend/documents/records.h>

#include "png/png_rows.h"

namespace layerblend::documents {

// What the header says, as this decoder takes it.
struct PngHeader {
    int32_t width = 0, height = 0;
    int channels = 0;  // 3 RGB, 4 RGBA
};

class PngRgbaRows {
public:
    // `input` is positioned at the first IDAT chunk's data, which holds
    // `firstChunk` bytes.
    PngRgbaRows(const PngHeader& header, PngInput input, uint32_t firstChunk, std::string name);
    ~PngRgbaRows();
    // The next `count` rows as RGBA; an input error naming the file when
    // its data is corrupt or ends early.
    void ReadRows(Pixel32* dest, int32_t count);
    int64_t HeldBytes() const;

private:
    void Fill();
    bool MoreInput();
    size_t Pull(uint8_t* dest, size_t size);
    [[noreturn]] void Corrupt(const std::string& why) const;
    void NextChunk();
    void Finish();

    PngHeader header_;
    PngInput input_;
    std::string name_;
    struct Inflate;
    std::unique_ptr<Inflate> inflate_;
    size_t stride_ = 0;                 // a filtered row: its filter type and its bytes
    std::vector<uint8_t> filtered_;     // inflated rows not yet unfiltered, from `start_`
    size_t start_ = 0, end_ = 0;
    std::vector<uint8_t> previous_;     // the last row unfiltered (zeros above the first)
    std::vector<uint8_t> input_buffer_;
    size_t inAt_ = 0, inEnd_ = 0;
    uint32_t chunkLeft_ = 0;            // bytes of the current IDAT still to read
    uint32_t crc_ = 0;
    bool dataEnded_ = false;            // no IDAT follows
    bool truncated_ = false;            // the file ended inside the image data
    bool streamEnded_ = false;
    int32_t rowsDone_ = 0;
};

}  // namespace layerblend::documents
