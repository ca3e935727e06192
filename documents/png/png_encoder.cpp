#include <layerblend/documents/png.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "png/chunked_deflate.h"
#include "core/failure.h"
#include "png/png_filter.h"

namespace layerblend::documents {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kChunkFraming = 12;  // length, type and CRC around a chunk's data
// A chunk may hold up to 2^31 - 1 bytes; IDAT chunks are cut well below.
constexpr size_t kMaxIdatBytes = size_t(1) << 30;

void AppendBigEndian32(uint32_t v, std::vector<uint8_t>& out) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Length, type, data and the CRC-32 of type and data.
void AppendChunk(const char type[4], const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    AppendBigEndian32(uint32_t(size), out);
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    const uLong crc = crc32(crc32(0, nullptr, 0), out.data() + typeAt, uInt(4 + size));
    AppendBigEndian32(uint32_t(crc), out);
}

std::vector<uint8_t> HeaderData(const Image& image) {
    std::vector<uint8_t> ihdr;
    AppendBigEndian32(uint32_t(image.width), ihdr);
    AppendBigEndian32(uint32_t(image.height), ihdr);
    // Bit depth 8, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    for (uint8_t b : {8, 6, 0, 0, 0}) ihdr.push_back(b);
    return ihdr;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Image& image, const PngEncodeOptions& options) {
    if (image.width < 1 || image.height < 1 || image.pixels.size() != size_t(image.width) * size_t(image.height))
        throw Error(ErrorKind::Output, "PNG encoder: cannot store a picture of " + std::to_string(image.width) + " x " +
                                       std::to_string(image.height) + " pixels");
    const size_t pixelBytes = size_t(image.width) * sizeof(Pixel32);
    const size_t rowBytes = 1 + pixelBytes;  // the filter type, then the row
    const uint64_t total = uint64_t(rowBytes) * uint64_t(image.height);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(image.pixels.data());
    auto rowAt = [&](uint64_t y) { return pixels + y * pixelBytes; };

    // Rows are filtered as the deflate pieces ask for them, so the filtered
    // picture is never held whole. A piece's ends usually fall inside rows:
    // those rows are filtered into a scratch row and the part needed copied.
    const DeflateSource filtered = [&](uint64_t offset, size_t size, uint8_t* dest) {
        std::vector<uint8_t> scratch;
        const uint64_t end = offset + size;
        for (uint64_t y = offset / rowBytes; y * rowBytes < end; ++y) {
            const uint64_t rowStart = y * rowBytes;
            const uint8_t* above = y == 0 ? nullptr : rowAt(y - 1);
            if (rowStart >= offset && rowStart + rowBytes <= end) {
                FilterRow(rowAt(y), above, pixelBytes, dest + (rowStart - offset));
                continue;
            }
            scratch.resize(rowBytes);
            FilterRow(rowAt(y), above, pixelBytes, scratch.data());
            const uint64_t from = std::max(offset, rowStart), to = std::min(end, rowStart + rowBytes);
            std::memcpy(dest + (from - offset), scratch.data() + (from - rowStart), size_t(to - from));
        }
    };

    ChunkedDeflateOptions deflate;
    deflate.level = options.level;
    deflate.threads = options.threads;
    deflate.chunkBytes = options.chunkBytes;
    if (options.progress)
        deflate.progress = [&](uint64_t bytesDone) { options.progress(int64_t(bytesDone / rowBytes)); };
    std::vector<std::vector<uint8_t>> pieces = DeflateChunked(total, filtered, deflate);

    // The file is sized once, and each piece released as soon as it is
    // copied, so that the compressed data is not held twice over.
    const std::vector<uint8_t> ihdr = HeaderData(image);
    size_t fileBytes = sizeof kSignature + 2 * kChunkFraming + ihdr.size();
    for (const std::vector<uint8_t>& piece : pieces)
        fileBytes += piece.size() + kChunkFraming * std::max<size_t>(1, (piece.size() + kMaxIdatBytes - 1) / kMaxIdatBytes);
    std::vector<uint8_t> file(std::begin(kSignature), std::end(kSignature));
    file.reserve(fileBytes);
    AppendChunk("IHDR", ihdr.data(), ihdr.size(), file);
    for (std::vector<uint8_t>& piece : pieces) {
        for (size_t at = 0; at < piece.size(); at += kMaxIdatBytes)
            AppendChunk("IDAT", piece.data() + at, std::min(kMaxIdatBytes, piece.size() - at), file);
        std::vector<uint8_t>().swap(piece);
    }
    AppendChunk("IEND", nullptr, 0, file);
    return file;
}

}  // namespace layerblend::documents
