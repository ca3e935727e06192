#include "psd/psd_channels.h"

#include <zlib.h>

#include <cstring>

#include "psd/psd_bytes.h"

namespace layerblend::documents {
namespace {

void DecodeRle(ByteReader& r, uint8_t* plane, int64_t width, int64_t height, bool wide) {
    if (uint64_t(height) * (wide ? 4 : 2) > r.Remaining())
        r.Fail("RLE row counts for " + std::to_string(height) + " rows run past the channel's data");
    std::vector<uint64_t> counts(static_cast<size_t>(height));
    uint64_t total = 0;
    for (uint64_t& c : counts) total += c = wide ? r.U32() : r.U16();
    if (total != r.Remaining())
        r.Fail("RLE row counts add up to " + std::to_string(total) + " bytes, but the channel holds " +
               std::to_string(r.Remaining()));
    for (int64_t y = 0; y < height; ++y) {
        ByteReader row = r.Sub(counts[size_t(y)], r.Part() + ", RLE row " + std::to_string(y));
        uint8_t* out = plane + size_t(y) * size_t(width);
        int64_t done = 0;
        while (row.Remaining() > 0) {
            const int8_t n = int8_t(row.U8());
            if (n == -128) continue;  // no operation
            const int64_t run = n >= 0 ? n + 1 : 1 - n;
            if (done + run > width)
                row.Fail("decodes past the row's " + std::to_string(width) + " bytes");
            if (n >= 0) {
                if (uint64_t(run) > row.Remaining()) row.Fail("literal run of " + std::to_string(run) + " bytes runs past the row's data");
                std::memcpy(out + done, row.Here(), size_t(run));
                row.Skip(uint64_t(run));
            } else {
                std::memset(out + done, row.U8(), size_t(run));
            }
            done += run;
        }
        if (done != width)
            r.Fail("RLE row " + std::to_string(y) + " decodes to " + std::to_string(done) + " bytes, not " +
                   std::to_string(width));
    }
}

void Inflate(ByteReader& r, uint8_t* plane, size_t size) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) r.Fail("cannot start the ZIP decoder");
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    // zlib counts in 32-bit units; a plane is far below that (pixel limits).
    z.next_in = const_cast<Bytef*>(r.Here());
    z.avail_in = uInt(r.Remaining());
    z.next_out = plane;
    z.avail_out = uInt(size);
    int ret = inflate(&z, Z_NO_FLUSH);
    while (ret == Z_OK && z.avail_out > 0 && z.avail_in > 0) ret = inflate(&z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
        if (z.avail_out > 0)
            r.Fail("ZIP data inflates to " + std::to_string(size - z.avail_out) + " bytes, fewer than the " +
                   std::to_string(size) + " of the channel");
        return;
    }
    if (ret != Z_OK && ret != Z_BUF_ERROR) r.Fail("corrupt ZIP data (" + std::string(z.msg ? z.msg : "zlib error") + ")");
    if (z.avail_out > 0) r.Fail("ZIP data ends before the channel's " + std::to_string(size) + " bytes");
    // The plane is full: the stream must end here.
    uint8_t more = 0;
    z.next_out = &more;
    z.avail_out = 1;
    ret = inflate(&z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END && z.avail_out == 1) return;
    if (z.avail_out == 0) r.Fail("ZIP data inflates to more than the channel's " + std::to_string(size) + " bytes");
    r.Fail(ret == Z_DATA_ERROR ? "corrupt ZIP data" : "ZIP data ends without its end marker");
}

}  // namespace

std::vector<uint8_t> DecodeChannel(const uint8_t* data, size_t size, int64_t width, int64_t height, bool wide,
                                   const std::string& file, const std::string& part) {
    ByteReader r(data, size, file, part);
    const int compression = r.U16();
    const size_t bytes = size_t(width) * size_t(height);
    std::vector<uint8_t> plane(bytes);
    if (bytes == 0) return plane;
    switch (compression) {
        case 0:
            if (r.Remaining() != bytes)
                r.Fail("raw channel holds " + std::to_string(r.Remaining()) + " bytes, not the " +
                       std::to_string(bytes) + " of " + std::to_string(width) + "x" + std::to_string(height));
            std::memcpy(plane.data(), r.Here(), bytes);
            break;
        case 1:
            DecodeRle(r, plane.data(), width, height, wide);
            break;
        case 2:
        case 3:
            Inflate(r, plane.data(), bytes);
            // Prediction: each byte was stored as its difference from the one
            // to its left in the row.
            if (compression == 3)
                for (int64_t y = 0; y < height; ++y) {
                    uint8_t* row = plane.data() + size_t(y) * size_t(width);
                    for (int64_t x = 1; x < width; ++x) row[x] = uint8_t(row[x] + row[x - 1]);
                }
            break;
        default:
            r.Fail("unknown compression " + std::to_string(compression));
    }
    return plane;
}

}  // namespace layerblend::documents
