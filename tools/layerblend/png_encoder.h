// The tool's PNG writer: 8-bit RGBA, each row stored with the adaptive
// filter choice, the filtered rows deflated in pieces on several threads
// and joined into one zlib stream. The file is the same whatever the
// number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "chunked_deflate.h"
#include "image.h"

namespace layerblend::cli {

struct PngEncodeOptions {
    int level = 6;    // zlib level: 1 (--compression fast), 6 (default), 9 (small)
    int threads = 1;  // worker threads for filtering and deflating; 1 runs on the calling thread
    std::function<void(int64_t rowsDone)> progress;  // optional; called on the calling thread as rows are encoded
    // Filtered bytes deflated per piece. The file depends on it (not on the
    // threads); it is a parameter so that tests can cut pieces smaller than
    // a row.
    size_t chunkBytes = kDefaultDeflateChunkBytes;
};

// A failure with kExitOutput when the picture cannot be a PNG (no pixels,
// or a side longer than PNG allows).
std::vector<uint8_t> EncodePng(const Image& image, const PngEncodeOptions& options = {});

}  // namespace layerblend::cli
