#include "png/png_rows.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>

#include <cstring>
#include <exception>
#include <vector>

#include "core/failure.h"
#include "png/png_rgba_rows.h"

namespace layerblend::documents {

struct PngRowDecoder::Decoder {
    struct CtxFree {
        void operator()(spng_ctx* c) const { spng_ctx_free(c); }
    };
    std::unique_ptr<spng_ctx, CtxFree> ctx{spng_ctx_new(0)};
    PngInput input;
    // A failure of the input, kept to be rethrown once libspng returns:
    // it cannot travel through libspng's C frames.
    std::exception_ptr inputFailure;
    bool interlaced = false;
    bool started = false;
    std::vector<Pixel32> whole;  // an interlaced picture, decoded at once

    // libspng asks for exactly `length` bytes at a time.
    static int Pull(spng_ctx*, void* user, void* dest, size_t length) {
        Decoder& d = *static_cast<Decoder*>(user);
        try {
            uint8_t* out = static_cast<uint8_t*>(dest);
            for (size_t done = 0; done < length;) {
                const size_t n = d.input(out + done, length - done);
                if (n == 0) return SPNG_IO_EOF;
                done += n;
            }
            return 0;
        } catch (...) {
            d.inputFailure = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }
};

namespace {

// The error libspng reported, unless the input itself failed first.
[[noreturn]] void Fail(std::exception_ptr inputFailure, const std::string& name, const std::string& what, int e) {
    if (inputFailure) std::rethrow_exception(inputFailure);
    InputError(name, what + " (" + spng_strerror(e) + ")");
}

}  // namespace

PngRowDecoder::PngRowDecoder(const uint8_t* file, size_t size, std::string name)
    : decoder_(std::make_unique<Decoder>()), name_(std::move(name)) {
    if (!decoder_->ctx) throw Error(ErrorKind::Library, name_ + ": out of memory");
    if (int e = spng_set_png_buffer(decoder_->ctx.get(), file, size)) Fail(nullptr, name_, "not a PNG file", e);
    Start();
}

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The header and the next chunk's length and type, when the file is one
// the library decodes itself: a valid header of 8-bit RGB or RGBA, not
// interlaced, and the image data right after it.
bool OwnDecoderTakes(const uint8_t* head, size_t size, PngHeader& header, uint32_t& firstChunk) {
    if (size < 41 || std::memcmp(head, kSignature, 8) != 0) return false;
    if (PngNumber(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
    if (uint32_t(crc32(0, head + 12, 17)) != PngNumber(head + 29)) return false;
    const uint32_t w = PngNumber(head + 16), h = PngNumber(head + 20);
    const uint8_t depth = head[24], colour = head[25], compression = head[26], filter = head[27], interlace = head[28];
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return false;
    if (depth != 8 || (colour != 2 && colour != 6) || compression != 0 || filter != 0 || interlace != 0) return false;
    if (std::memcmp(head + 37, "IDAT", 4) != 0) return false;
    firstChunk = PngNumber(head + 33);
    if (firstChunk > 0x7fffffffu) return false;
    header.width = int32_t(w);
    header.height = int32_t(h);
    header.channels = colour == 6 ? 4 : 3;
    return true;
}

}  // namespace

size_t ReadUpTo(const PngInput& input, uint8_t* dest, size_t size) {
    size_t done = 0;
    while (done < size) {
        const size_t n = input(dest + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

PngRowDecoder::PngRowDecoder(PngInput input, std::string name) : name_(std::move(name)) {
    uint8_t head[41];
    const size_t got = ReadUpTo(input, head, sizeof head);
    PngHeader header;
    uint32_t firstChunk = 0;
    if (OwnDecoderTakes(head, got, header, firstChunk)) {
        width_ = header.width;
        height_ = header.height;
        own_ = std::make_unique<PngRgbaRows>(header, std::move(input), firstChunk, name_);
        return;
    }
    // libspng's, given the bytes read so far first.
    decoder_ = std::make_unique<Decoder>();
    if (!decoder_->ctx) throw Error(ErrorKind::Library, name_ + ": out of memory");
    auto replay = std::make_shared<std::vector<uint8_t>>(head, head + got);
    auto at = std::make_shared<size_t>(0);
    decoder_->input = [replay, at, input = std::move(input)](uint8_t* dest, size_t size) -> size_t {
        if (*at < replay->size()) {
            const size_t n = std::min(size, replay->size() - *at);
            std::memcpy(dest, replay->data() + *at, n);
            *at += n;
            return n;
        }
        return input(dest, size);
    };
    if (int e = spng_set_png_stream(decoder_->ctx.get(), &Decoder::Pull, decoder_.get()))
        Fail(nullptr, name_, "not a PNG file", e);
    Start();
}

int64_t PngRowDecoder::HeldBytes() const {
    if (own_) return own_->HeldBytes();
    return (int64_t(64) << 10) + 3 * int64_t(width_) * 8;
}

PngRowDecoder::~PngRowDecoder() = default;

void PngRowDecoder::Start() {
    spng_ctx* ctx = decoder_->ctx.get();
    // Text, ICC and other ancillary chunks are skipped by the decoder, but a
    // hostile file could still declare huge ones: cap what is buffered.
    spng_set_chunk_limits(ctx, size_t(16) << 20, size_t(64) << 20);
    // A damaged ancillary chunk is dropped; a damaged image chunk is an error.
    spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_ihdr ihdr{};
    if (int e = spng_get_ihdr(ctx, &ihdr)) Fail(decoder_->inputFailure, name_, "not a valid PNG file", e);
    // PNG allows sides up to 2^31 - 1; the size check that follows refuses
    // what the library cannot hold long before int32_t overflows.
    width_ = int32_t(ihdr.width);
    height_ = int32_t(ihdr.height);
    decoder_->interlaced = ihdr.interlace_method != 0;
}

void PngRowDecoder::ReadRows(Pixel32* dest, int32_t count) {
    if (count < 0 || count > height_ - rowsDone_)
        InputError(name_, "asked for rows past the picture's " + std::to_string(height_));
    if (count == 0) return;
    if (own_) {
        own_->ReadRows(dest, count);
        rowsDone_ += count;
        return;
    }
    Decoder& d = *decoder_;
    spng_ctx* ctx = d.ctx.get();
    const size_t rowBytes = size_t(width_) * sizeof(Pixel32);
    if (!d.started) {
        d.started = true;
        size_t bytes = 0;
        if (int e = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &bytes)) Fail(d.inputFailure, name_, "cannot decode", e);
        if (bytes != rowBytes * size_t(height_)) InputError(name_, "unexpected decoded size");
        if (d.interlaced) {
            d.whole.resize(size_t(width_) * size_t(height_));
            // SPNG_DECODE_TRNS turns a tRNS colour key into alpha, as viewers do.
            if (int e = spng_decode_image(ctx, d.whole.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
                Fail(d.inputFailure, name_, "corrupt PNG data", e);
        } else if (int e = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) {
            Fail(d.inputFailure, name_, "corrupt PNG data", e);
        }
    }
    if (d.interlaced) {
        std::memcpy(dest, d.whole.data() + size_t(rowsDone_) * size_t(width_), rowBytes * size_t(count));
        rowsDone_ += count;
        if (rowsDone_ == height_) std::vector<Pixel32>().swap(d.whole);
        return;
    }
    for (int32_t k = 0; k < count; ++k) {
        // The last row's call answers SPNG_EOI: the image is complete.
        const int e = spng_decode_row(ctx, dest + size_t(k) * size_t(width_), rowBytes);
        if (e != 0 && !(e == SPNG_EOI && rowsDone_ + 1 == height_)) Fail(d.inputFailure, name_, "corrupt PNG data", e);
        ++rowsDone_;
    }
}

}  // namespace layerblend::documents
