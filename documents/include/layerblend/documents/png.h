// PNG files to and from Image. Decoding takes any colour type and depth
// (libspng), with the size checked from the header before anything is
// decoded. Encoding is the library's own writer: 8-bit RGBA, each row stored
// with the adaptive filter choice, the filtered rows deflated in pieces on
// several threads and joined into one zlib stream; the file is the same
// whatever the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <layerblend/documents/records.h>

namespace layerblend::documents {

// 2 MiB pieces cost about 0.1 % against one stream at level 6 and give
// 15 threads plenty to share on a large picture.
constexpr size_t kDefaultDeflateChunkBytes = size_t(2) << 20;

struct PngEncodeOptions {
    int level = 6;    // zlib level: 1 (fast), 6 (default), 9 (small)
    int threads = 1;  // worker threads for filtering and deflating; 1 runs on the calling thread
    std::function<void(int64_t rowsDone)> progress;  // optional; called on the calling thread as rows are encoded
    // Filtered bytes deflated per piece. The file depends on it (not on the
    // threads); it is a parameter so that tests can cut pieces smaller than
    // a row.
    size_t chunkBytes = kDefaultDeflateChunkBytes;
};

// Decodes a PNG held in memory to 8-bit RGBA; `name` names it in errors.
Image DecodePng(const std::vector<uint8_t>& file, const std::string& name, const Limits& limits);
// Reads and decodes a PNG file.
Image ReadPng(const std::string& path, const Limits& limits);

// An Error of kind Output when the picture cannot be a PNG (no pixels, or a
// side longer than PNG allows).
std::vector<uint8_t> EncodePng(const Image& image, const PngEncodeOptions& options = {});
// Encodes the picture and writes it atomically: the bytes go to a temporary
// file beside `path`, renamed over it only once complete, so a failed run
// never leaves a partial file nor replaces an existing one.
void WritePng(const std::string& path, const Image& image, const PngEncodeOptions& options = {});

}  // namespace layerblend::documents
