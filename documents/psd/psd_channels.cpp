/*
 * Decodes Photoshop channel bytes already in memory into planes of 8-bit samples. Both entry
 * points wrap the data in a ByteReader, check the depth, read the two-byte compression field and
 * pass the rest to DecodeRows, which picks the raw, RLE or ZIP path; To8Bits then narrows 16-bit
 * samples. The `exact` flag carries the difference between them: a layer channel must decode to
 * its plane's size with nothing over, while the stored picture may be followed by padding and may
 * be decoded in part. Faults are reported through ByteReader's Fail, and the code after such a
 * call relies on it not returning.
 */
#include "psd/psd_channels.h"

#include <zlib.h>

#include <cstring>

#include "psd/psd_bytes.h"

namespace layerblend::documents {
namespace {

// One PackBits row into exactly `width` bytes at `out`.
void UnpackRow(ByteReader row, uint8_t* out, int64_t width, ByteReader& parent, int64_t y) {
    int64_t done = 0;
    while (row.Remaining() > 0) {
        // The control byte is signed: 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the
        // next byte 1 - n times. So 0x02 copies three bytes, and 0xFE (-2) repeats one byte three
        // times.
        const int8_t n = int8_t(row.U8());
        if (n == -128) continue;  // no operation
        const int64_t run = n >= 0 ? n + 1 : 1 - n;
        // Tested before the write, since `out` has room for `width` bytes and the next row begins
        // right behind them.
        if (done + run > width) row.Fail("decodes past the row's " + std::to_string(width) + " bytes");
        if (n >= 0) {
            if (uint64_t(run) > row.Remaining())
                row.Fail("literal run of " + std::to_string(run) + " bytes runs past the row's data");
            std::memcpy(out + done, row.Bytes(uint64_t(run)), size_t(run));
        } else {
            std::memset(out + done, row.U8(), size_t(run));
        }
        done += run;
    }
    // Reported through the parent reader because the message names the row itself, which the row
    // reader's own part name already does.
    if (done != width)
        parent.Fail("RLE row " + std::to_string(y) + " decodes to " + std::to_string(done) + " bytes, not " +
                    std::to_string(width));
}

// RLE rows [0, rows) of `rowBytes` bytes each; `keep` of them are decoded
// into `out`, the rest only counted. `exact`: the counts must add up to
// all the data.
void DecodeRle(ByteReader& r, uint8_t* out, int64_t rowBytes, int64_t rows, int64_t keep, bool wide, bool exact) {
    // The table must fit in the data before the vector is allocated, so a huge row count with
    // little data behind it fails here and not in the allocation.
    if (uint64_t(rows) * (wide ? 4 : 2) > r.Remaining())
        r.Fail("RLE row counts for " + std::to_string(rows) + " rows run past the channel's data");
    std::vector<uint64_t> counts(static_cast<size_t>(rows));
    uint64_t total = 0;
    // Reading the table moves the reader past it, so Remaining() below covers the packed rows
    // alone.
    for (uint64_t& c : counts) total += c = wide ? r.U32() : r.U16();
    if (exact ? total != r.Remaining() : total > r.Remaining())
        r.Fail("RLE row counts add up to " + std::to_string(total) + " bytes, but the channel holds " +
               std::to_string(r.Remaining()));
    // Rows are packed back to back, so they are taken in order from the first; those from `keep`
    // on are left packed.
    for (int64_t y = 0; y < keep; ++y)
        UnpackRow(r.Sub(counts[size_t(y)], r.Part() + ", RLE row " + std::to_string(y)),
                  out + size_t(y) * size_t(rowBytes), rowBytes, r, y);
}

// Inflates exactly `size` bytes; with `exact`, the stream must end there.
void Inflate(ByteReader& r, uint8_t* out, size_t size, bool exact) {
    // Zeroed fields make zlib use its own allocator, and it wants them set before inflateInit.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) r.Fail("cannot start the ZIP decoder");
    // Frees zlib's state on each way out, the errors thrown by Fail included.
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    // zlib counts in 32-bit units; a plane is far below that (pixel limits).
    z.avail_in = uInt(r.Remaining());
    // Must come after avail_in is set: taking the bytes uses up the reader, and Remaining() would
    // then be 0. The cast is for zlib's non-const input pointer; inflate does not write through
    // it.
    z.next_in = const_cast<Bytef*>(r.Bytes(r.Remaining()));
    z.next_out = out;
    z.avail_out = uInt(size);
    int ret = inflate(&z, Z_NO_FLUSH);
    while (ret == Z_OK && z.avail_out > 0 && z.avail_in > 0) ret = inflate(&z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
        if (z.avail_out > 0)
            r.Fail("ZIP data inflates to " + std::to_string(size - z.avail_out) + " bytes, fewer than the " +
                   std::to_string(size) + " of the channel");
        return;
    }
    // Z_BUF_ERROR means no more progress was possible, not corrupt data; the test of avail_out
    // below decides whether enough came out.
    if (ret != Z_OK && ret != Z_BUF_ERROR) r.Fail("corrupt ZIP data (" + std::string(z.msg ? z.msg : "zlib error") + ")");
    if (z.avail_out > 0) r.Fail("ZIP data ends before the channel's " + std::to_string(size) + " bytes");
    if (!exact) return;
    // The plane is full: the stream must end here.
    uint8_t more = 0;
    // Output can fill up before zlib has read the end marker and checksum, so one spare byte is
    // offered. A stream that ends properly leaves it unused; one that holds more fills it.
    z.next_out = &more;
    z.avail_out = 1;
    ret = inflate(&z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END && z.avail_out == 1) return;
    if (z.avail_out == 0) r.Fail("ZIP data inflates to more than the channel's " + std::to_string(size) + " bytes");
    r.Fail(ret == Z_DATA_ERROR ? "corrupt ZIP data" : "ZIP data ends without its end marker");
}

// Prediction: each sample was stored as its difference from the one to
// its left in the row (16-bit samples big-endian, with carries).
void UndoPrediction(uint8_t* bytes, int64_t width, int64_t rows, int depth) {
    const size_t rowBytes = size_t(width) * size_t(depth / 8);
    for (int64_t y = 0; y < rows; ++y) {
        uint8_t* row = bytes + size_t(y) * rowBytes;
        if (depth == 8) {
            // Runs left to right in place, as each sum needs its left neighbour already restored.
            // Sums wrap at 256: 200 followed by a difference of 100 gives 44.
            for (int64_t x = 1; x < width; ++x) row[x] = uint8_t(row[x] + row[x - 1]);
            continue;
        }
        // Both bytes are added as one number so the carry reaches the high byte: 0x00FF plus
        // 0x0001 gives 0x0100. A carry out of 16 bits is dropped.
        for (int64_t x = 1; x < width; ++x) {
            const uint32_t v = (uint32_t(row[2 * x]) << 8 | row[2 * x + 1]) +
                               (uint32_t(row[2 * x - 2]) << 8 | row[2 * x - 1]);
            row[2 * x] = uint8_t(v >> 8);
            row[2 * x + 1] = uint8_t(v);
        }
    }
}

// The raw bytes of rows [0, keep) of `rows` rows of the form's width.
std::vector<uint8_t> DecodeRows(ByteReader& r, int compression, const ChannelForm& form, int64_t rows, int64_t keep,
                                bool exact) {
    const int64_t rowBytes = form.width * (form.depth / 8);
    const size_t bytes = size_t(rowBytes) * size_t(keep);
    std::vector<uint8_t> out(bytes);
    if (bytes == 0 && exact) return out;
    switch (compression) {
        case 0: {
            // The size is judged over all `rows`, though just the first `keep` are copied.
            const size_t all = size_t(rowBytes) * size_t(rows);
            if (exact ? r.Remaining() != all : r.Remaining() < all)
                r.Fail("raw channel holds " + std::to_string(r.Remaining()) + " bytes, not the " + std::to_string(all) +
                       " of " + std::to_string(form.width) + "x" + std::to_string(rows) +
                       (form.depth == 16 ? " 16-bit samples" : ""));
            std::memcpy(out.data(), r.Bytes(bytes), bytes);
            break;
        }
        case 1:
            DecodeRle(r, out.data(), rowBytes, rows, keep, form.wide, exact);
            break;
        case 2:
        case 3:
            Inflate(r, out.data(), bytes, exact);
            // Rows are predicted independently, so the kept rows can be restored without the
            // others. This must happen before To8Bits, as the differences are between full-depth
            // samples.
            if (compression == 3) UndoPrediction(out.data(), form.width, keep, form.depth);
            break;
        default:
            r.Fail("unknown compression " + std::to_string(compression));
    }
    return out;
}

std::vector<uint8_t> To8Bits(std::vector<uint8_t> bytes, int depth) {
    if (depth == 8) return bytes;
    std::vector<uint8_t> out(bytes.size() / 2);
    // Samples are big-endian pairs: 0x80 0x00 is 32768 and becomes 128.
    for (size_t i = 0; i < out.size(); ++i) out[i] = SampleTo8Bits(uint32_t(bytes[2 * i]) << 8 | bytes[2 * i + 1]);
    return out;
}

void CheckDepth(ByteReader& r, int depth) {
    if (depth != 8 && depth != 16) r.Fail(std::to_string(depth) + "-bit samples are not decoded");
}

}  // namespace

std::vector<uint8_t> DecodeChannel(const uint8_t* data, size_t size, const ChannelForm& form, const std::string& file,
                                   const std::string& part) {
    ByteReader r(data, size, file, part);
    CheckDepth(r, form.depth);
    const int compression = r.U16();
    // The compression field is read first, so even an empty plane must hold it.
    if (form.width * form.height == 0) return {};
    return To8Bits(DecodeRows(r, compression, form, form.height, form.height, true), form.depth);
}

std::vector<std::vector<uint8_t>> DecodeStoredPlanes(const uint8_t* data, size_t size, const ChannelForm& form,
                                                     int planes, int wanted, const std::string& file) {
    ByteReader r(data, size, file, "stored picture");
    CheckDepth(r, form.depth);
    const int compression = r.U16();
    // The planes are decoded as one tall plane: with 4 planes of 100 rows and 3 wanted, 400 RLE
    // counts are read and 300 rows unpacked. `wanted` must not exceed `planes`.
    std::vector<uint8_t> all = To8Bits(DecodeRows(r, compression, form, form.height * planes, form.height * wanted,
                                                  false),
                                       form.depth);
    std::vector<std::vector<uint8_t>> out;
    const size_t plane = size_t(form.width) * size_t(form.height);
    for (int p = 0; p < wanted; ++p) out.emplace_back(all.begin() + ptrdiff_t(plane * size_t(p)), all.begin() + ptrdiff_t(plane * size_t(p + 1)));
    return out;
}

}  // namespace layerblend::documents
