#include "png/png_codec.h"

#include <spng.h>

#include <memory>

#include "core/failure.h"

namespace layerblend::documents {
namespace {

struct CtxFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

Ctx OpenDecoder(const std::vector<uint8_t>& file, const std::string& name) {
    Ctx ctx(spng_ctx_new(0));
    if (!ctx) throw Error(ErrorKind::Library, name + ": out of memory");
    // Text, ICC and other ancillary chunks are skipped by the decoder, but a
    // hostile file could still declare huge ones: cap what is buffered.
    spng_set_chunk_limits(ctx.get(), size_t(16) << 20, size_t(64) << 20);
    // A damaged ancillary chunk is dropped; a damaged image chunk is an error.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    if (int e = spng_set_png_buffer(ctx.get(), file.data(), file.size()))
        InputError(name, std::string("not a PNG file (") + spng_strerror(e) + ")");
    return ctx;
}

spng_ihdr Header(spng_ctx* ctx, const std::string& name) {
    spng_ihdr ihdr{};
    if (int e = spng_get_ihdr(ctx, &ihdr)) InputError(name, std::string("not a valid PNG file (") + spng_strerror(e) + ")");
    return ihdr;
}

}  // namespace

PngSize ReadPngSize(const std::vector<uint8_t>& file, const std::string& name) {
    Ctx ctx = OpenDecoder(file, name);
    const spng_ihdr ihdr = Header(ctx.get(), name);
    return {int64_t(ihdr.width), int64_t(ihdr.height)};
}

Image DecodePng(const std::vector<uint8_t>& file, const std::string& name, const Limits& limits) {
    Ctx ctx = OpenDecoder(file, name);
    const spng_ihdr ihdr = Header(ctx.get(), name);
    CheckPictureSize(name, ihdr.width, ihdr.height, limits);
    size_t bytes = 0;
    if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &bytes))
        InputError(name, std::string("cannot decode (") + spng_strerror(e) + ")");
    Image image(int32_t(ihdr.width), int32_t(ihdr.height));
    if (bytes != image.pixels.size() * sizeof(Pixel32)) InputError(name, "unexpected decoded size");
    // SPNG_DECODE_TRNS turns a tRNS colour key into alpha, as viewers do.
    if (int e = spng_decode_image(ctx.get(), image.pixels.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        InputError(name, std::string("corrupt PNG data (") + spng_strerror(e) + ")");
    return image;
}

}  // namespace layerblend::documents
