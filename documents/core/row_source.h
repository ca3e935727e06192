// A picture or a mask delivered in runs of rows from its top, so that it is
// never held whole: a layer's pixels as straight 8-bit RGBA (four bytes a
// pixel), a mask's values (one byte). Some sources can deliver any rows, in
// any order and from several threads at once (a Photoshop channel stored
// raw or as RLE rows, a picture in memory); the others decode one stream
// from its start (a PNG, a Photoshop ZIP channel), so each read continues
// where the last one ended.
#pragma once

#include <cstdint>

#include "core/parallel.h"

namespace layerblend::documents {

class RowSource {
public:
    virtual ~RowSource() = default;
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    int bytesPerPixel() const { return pixelBytes_; }
    int64_t RowBytes() const { return width_ * pixelBytes_; }

    // Rows [first, first + count) into `dest`, RowBytes() each. `fork` may
    // run parts of the work on other threads. An input error naming the
    // file when its data is corrupt there; a sequential source also refuses
    // rows other than the next ones. A sequential source checks, once its
    // last row is read, that its data ends there.
    virtual void Read(int64_t first, int64_t count, uint8_t* dest, const ForkJoin& fork) = 0;
    // Whether any rows may be read, in any order, from several threads at once.
    virtual bool RandomAccess() const = 0;
    // What it holds in memory while open (tables, decoder state, buffers),
    // besides the rows handed out.
    virtual int64_t HeldBytes() const { return 0; }
    // What a read of `rows` rows needs besides its destination.
    virtual int64_t ScratchBytes(int64_t rows) const { (void)rows; return 0; }

protected:
    RowSource(int64_t width, int64_t height, int pixelBytes) : width_(width), height_(height), pixelBytes_(pixelBytes) {}

private:
    int64_t width_, height_;
    int pixelBytes_;
};

}  // namespace layerblend::documents
