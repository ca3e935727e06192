// One zlib stream compressed in pieces, on any number of threads or
// machines. The data is cut into pieces at fixed offsets; each piece is
// deflated on its own, primed with the 32 KiB before it as its dictionary
// so that matches reach back across the cut as they would in one long
// stream, and ended with a full flush, which closes it on a byte boundary.
// The raw deflate pieces then simply follow one another between one zlib
// header and one Adler-32 trailer, combined from the pieces' own checksums.
// The cuts depend only on the piece size, and a piece's bytes only on the
// data from its dictionary to its end, so the stream is the same however
// the pieces are shared out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <layerblend/documents/png.h>

namespace layerblend::documents {

constexpr size_t kDeflateWindowBytes = size_t(1) << 15;  // the most a match reaches back

// Where the pieces of `total` bytes lie.
struct DeflateLayout {
    uint64_t total = 0;
    uint64_t pieceBytes = kDefaultDeflateChunkBytes;

    size_t Count() const { return total == 0 ? 1 : size_t((total + pieceBytes - 1) / pieceBytes); }
    uint64_t Begin(size_t k) const { return uint64_t(k) * pieceBytes; }
    uint64_t End(size_t k) const { return Begin(k) + pieceBytes < total ? Begin(k) + pieceBytes : total; }
    // Where a piece's input starts: its dictionary, the window before it.
    uint64_t InputBegin(size_t k) const { return Begin(k) - (Begin(k) < kDeflateWindowBytes ? Begin(k) : kDeflateWindowBytes); }
};

// The layout, or std::invalid_argument for a piece size outside 1 byte to
// 1 GiB or a level outside 0 to 9.
DeflateLayout MakeDeflateLayout(uint64_t total, size_t pieceBytes, int level);

struct DeflatedPiece {
    std::vector<uint8_t> bytes;  // the first piece begins with the zlib header
    uint32_t adler = 1;          // Adler-32 of the piece's own bytes
};

// Piece k at a zlib level; `input` holds the layout's bytes [InputBegin(k),
// End(k)). The last piece ends the deflate stream, but not the zlib stream:
// its trailer follows all the pieces (AppendZlibTrailer).
DeflatedPiece DeflatePiece(const DeflateLayout& layout, size_t k, const uint8_t* input, int level);

// The Adler-32 of the whole data, from each piece's in order.
class AdlerOfPieces {
public:
    void Add(uint32_t adler, uint64_t size);
    uint32_t value() const { return value_; }

private:
    uint32_t value_ = 1;
    bool any_ = false;
};

void AppendZlibTrailer(uint32_t adler, std::vector<uint8_t>& out);

// A buffer of the calling thread for a piece's input, kept from one piece
// to the next (uninitialised: the caller writes every byte it reads).
uint8_t* ThreadPieceInput(size_t bytes);
// Each thread keeps its zlib streams and buffers from one piece to the next;
// this gives the calling thread's back (after a picture, on a thread that
// lives on).
void ReleaseThreadDeflateState();

}  // namespace layerblend::documents
