// One zlib stream compressed on several threads. The data is cut into
// pieces at fixed offsets; each piece is deflated on its own, primed with
// the 32 KiB before it as its dictionary so that matches reach back across
// the cut as they would in one long stream, and ended with a full flush,
// which closes it on a byte boundary. The raw deflate pieces then simply
// follow one another between one zlib header and one Adler-32 trailer,
// combined from the pieces' own checksums. The cuts depend only on the
// piece size, so the stream is the same for any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <layerblend/documents/png.h>

namespace layerblend::documents {

struct ChunkedDeflateOptions {
    int level = 6;                                  // zlib level, 0 to 9
    int threads = 1;                                // 1 runs every piece on the calling thread
    size_t chunkBytes = kDefaultDeflateChunkBytes;  // uncompressed bytes per piece, 1 to 1 GiB
    // Optional; called on the calling thread with the number of input bytes
    // compressed so far, last with the total.
    std::function<void(uint64_t bytesDone)> progress;
};

// Writes bytes [offset, offset + size) of the data to compress to `dest`.
// It is called from several threads at once, and a byte may be asked for
// more than once (as part of a piece and of the next one's dictionary).
using DeflateSource = std::function<void(uint64_t offset, size_t size, uint8_t* dest)>;

// The zlib stream of the `total` bytes that `source` produces, as pieces in
// order: the stream is their concatenation. Only one piece of input per
// thread is held at a time.
std::vector<std::vector<uint8_t>> DeflateChunked(uint64_t total, const DeflateSource& source,
                                                 const ChunkedDeflateOptions& options);

}  // namespace layerblend::documents
