#include "png/png_rgba_rows.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/failure.h"
#include "core/inflate_stream.h"

namespace layerblend::documents {
namespace {

// Inflated a few rows at a time, enough for ISA-L to run its fast loops;
// a stack of many layers holds one of each per layer.
constexpr size_t kInputBlock = size_t(16) << 10;
constexpr size_t kInflateBytes = size_t(16) << 10;

inline uint8_t Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return pb <= pc ? uint8_t(b) : uint8_t(c);
}

// One row's filter undone in place: `row` holds its bytes, `above` the row
// above unfiltered; `bpp` bytes a pixel.
bool Unfilter(uint8_t type, uint8_t* row, const uint8_t* above, size_t bytes, size_t bpp) {
    switch (type) {
        case 0: return true;
        case 1:
            for (size_t i = bpp; i < bytes; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
            return true;
        case 2:
            for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(row[i] + above[i]);
            return true;
        case 3:
            for (size_t i = 0; i < bpp; ++i) row[i] = uint8_t(row[i] + (above[i] >> 1));
            for (size_t i = bpp; i < bytes; ++i) row[i] = uint8_t(row[i] + ((row[i - bpp] + above[i]) >> 1));
            return true;
        case 4:
            for (size_t i = 0; i < bpp; ++i) row[i] = uint8_t(row[i] + Paeth(0, above[i], 0));
            for (size_t i = bpp; i < bytes; ++i) row[i] = uint8_t(row[i] + Paeth(row[i - bpp], above[i], above[i - bpp]));
            return true;
        default: return false;
    }
}

}  // namespace

struct PngRgbaRows::Inflate {
    InflateStream stream;
};

PngRgbaRows::PngRgbaRows(const PngHeader& header, PngInput input, uint32_t firstChunk, std::string name)
    : header_(header), input_(std::move(input)), name_(std::move(name)), inflate_(std::make_unique<Inflate>()) {
    stride_ = 1 + size_t(header_.width) * size_t(header_.channels);
    filtered_.resize(std::max(kInflateBytes, 2 * stride_));
    previous_.assign(stride_ - 1, 0);
    input_buffer_.resize(kInputBlock);
    chunkLeft_ = firstChunk;
    crc_ = crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>("IDAT"), 4);
}

PngRgbaRows::~PngRgbaRows() = default;

int64_t PngRgbaRows::HeldBytes() const {
    return int64_t(filtered_.size() + previous_.size() + input_buffer_.size()) + InflateStream::HeldBytes();
}

void PngRgbaRows::Corrupt(const std::string& why) const { InputError(name_, "corrupt PNG data (" + why + ")"); }

size_t PngRgbaRows::Pull(uint8_t* dest, size_t size) { return ReadUpTo(input_, dest, size); }

// After an IDAT chunk's data: its CRC, and the next chunk's header, which
// either continues the image data or ends it.
void PngRgbaRows::NextChunk() {
    uint8_t tail[12];
    if (Pull(tail, 4) != 4) {
        truncated_ = true;
        return;
    }
    if (PngNumber(tail) != crc_) Corrupt("IDAT CRC mismatch");
    if (Pull(tail + 4, 8) != 8) {
        truncated_ = true;
        return;
    }
    if (std::memcmp(tail + 8, "IDAT", 4) != 0) {
        dataEnded_ = true;
        return;
    }
    chunkLeft_ = PngNumber(tail + 4);
    if (chunkLeft_ > 0x7fffffffu) Corrupt("chunk length out of range");
    crc_ = crc32_gzip_refl(0, tail + 8, 4);
}

// Input for the inflater: the next block of image data, across IDAT
// chunks; false when no IDAT follows, or the file ends (the rows inflated
// so far still count).
bool PngRgbaRows::MoreInput() {
    while (inAt_ == inEnd_) {
        if (truncated_) return false;
        if (chunkLeft_ == 0) {
            if (dataEnded_) return false;
            NextChunk();
            continue;
        }
        const size_t n = Pull(input_buffer_.data(), std::min<size_t>(chunkLeft_, input_buffer_.size()));
        if (n == 0) {
            truncated_ = true;
            return false;
        }
        crc_ = crc32_gzip_refl(crc_, input_buffer_.data(), n);
        chunkLeft_ -= uint32_t(n);
        inAt_ = 0;
        inEnd_ = n;
    }
    return true;
}

// More inflated rows after the ones not yet unfiltered: as many as the
// buffer holds, so that the inflater runs long.
void PngRgbaRows::Fill() {
    if (start_ > 0) {
        std::memmove(filtered_.data(), filtered_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    while (end_ < filtered_.size() && !streamEnded_) {
        // With no input left the inflater may still hold output.
        const bool more = MoreInput();
        const InflateStream::Step step = inflate_->stream.Run(input_buffer_.data() + inAt_, inEnd_ - inAt_,
                                                             filtered_.data() + end_, filtered_.size() - end_);
        inAt_ += step.consumed;
        end_ += step.produced;
        if (!step.error.empty()) Corrupt(step.error);
        streamEnded_ = step.ended;
        if (!more && step.produced == 0) break;
    }
    if (end_ - start_ < stride_)
        Corrupt(truncated_ ? "the file ends inside the image data"
                           : streamEnded_ ? "image data shorter than its rows" : "image data ends early");
}

void PngRgbaRows::ReadRows(Pixel32* dest, int32_t count) {
    const size_t bytes = stride_ - 1, bpp = size_t(header_.channels);
    for (int32_t k = 0; k < count; ++k) {
        if (end_ - start_ < stride_) Fill();
        uint8_t* row = filtered_.data() + start_ + 1;
        if (!Unfilter(row[-1], row, previous_.data(), bytes, bpp)) Corrupt("unknown filter type " + std::to_string(row[-1]));
        std::memcpy(previous_.data(), row, bytes);
        uint8_t* out = reinterpret_cast<uint8_t*>(dest + size_t(k) * size_t(header_.width));
        if (bpp == 4) {
            std::memcpy(out, row, bytes);
        } else {
            for (int32_t x = 0; x < header_.width; ++x) {
                out[4 * x] = row[3 * x];
                out[4 * x + 1] = row[3 * x + 1];
                out[4 * x + 2] = row[3 * x + 2];
                out[4 * x + 3] = 255;
            }
        }
        start_ += stride_;
        ++rowsDone_;
    }
    if (rowsDone_ == header_.height) Finish();
}

// After the last row the stream must end there, its checksum right, with
// no image data past it; the rest of its chunk is read, with the CRC.
void PngRgbaRows::Finish() {
    if (end_ != start_) Corrupt("image data longer than its rows");
    while (!streamEnded_) {
        const bool more = MoreInput();
        uint8_t extra = 0;
        const InflateStream::Step step = inflate_->stream.Run(input_buffer_.data() + inAt_, inEnd_ - inAt_, &extra, 1);
        inAt_ += step.consumed;
        if (!step.error.empty()) Corrupt(step.error);
        if (step.produced > 0) Corrupt("image data longer than its rows");
        streamEnded_ = step.ended;
        if (!more && !streamEnded_ && step.consumed == 0)
            Corrupt(truncated_ ? "the file ends inside the image data" : "image data ends before its checksum");
    }
    inAt_ = inEnd_;
    while (chunkLeft_ > 0) {
        const size_t n = Pull(input_buffer_.data(), std::min<size_t>(chunkLeft_, input_buffer_.size()));
        if (n == 0) Corrupt("the file ends inside the image data");
        crc_ = crc32_gzip_refl(crc_, input_buffer_.data(), n);
        chunkLeft_ -= uint32_t(n);
    }
    if (!dataEnded_) {
        uint8_t tail[4];
        if (Pull(tail, 4) != 4) Corrupt("the file ends inside the image data");
        if (PngNumber(tail) != crc_) Corrupt("IDAT CRC mismatch");
    }
}

}  // namespace layerblend::documents
