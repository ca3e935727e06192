// The PNG writer fed band by band: a picture's rows arrive in order, in
// runs of any height, and the file leaves in order while later rows are
// still being made. Rows are filtered and deflated as the pieces of one
// zlib stream (chunked_deflate.h) on worker threads as soon as a piece's
// rows are in, so that only the rows still needed by pieces not yet
// deflated are held, never the whole picture, and the bytes are those of
// EncodePng for the same pixels and options, whatever the band heights and
// the number of threads.
//
// Underneath, a PngPieceEncoder makes any run of the stream's pieces from
// the rows they need, on threads lent to it, so that the pieces of one file
// can also be made by separate processes and joined (PngFramer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <layerblend/documents/png.h>

#include "png/chunked_deflate.h"

namespace layerblend::documents {

// Receives the file's bytes in order, one call at a time (on any of the
// writer's threads); it may throw (a full disk), which then comes out of
// the writer's next call.
using PngSink = std::function<void(const uint8_t* data, size_t size)>;

// An Error of kind Output when the image cannot be a PNG: no pixels, or
// pixels that do not match its size.
void CheckPngPicture(const Image& image);

// Rows of a picture as they arrived: held until no piece left to deflate
// needs them.
struct PngRowBlock {
    int64_t first = 0;
    int32_t count = 0;
    const Pixel32* pixels = nullptr;
    std::vector<Pixel32> owned;  // the rows, when the block holds them itself
};

// Where the pieces of a picture's stream lie, and the rows each needs.
struct PngStreamLayout {
    int32_t width = 0, height = 0;
    int level = 6;
    DeflateLayout deflate;

    uint64_t RowBytes() const { return 1 + uint64_t(width) * sizeof(Pixel32); }  // the filter type, then the row
    size_t Pieces() const { return deflate.Count(); }
    int64_t RowOf(uint64_t offset) const { return int64_t(offset / RowBytes()); }
    // The first row a piece from k on reads: the row above the one that
    // holds the start of its dictionary (for the filters).
    int64_t FirstRowNeeded(size_t k) const {
        if (k >= Pieces()) return height;
        return std::max<int64_t>(0, RowOf(deflate.InputBegin(k)) - 1);
    }
    // One past the last row piece k reads.
    int64_t EndRowNeeded(size_t k) const { return RowOf(deflate.End(k) - 1) + 1; }
    // The row where piece k's own bytes start.
    int64_t StartRow(size_t k) const { return RowOf(deflate.Begin(k)); }
};

// An Error of kind Output when the picture cannot be a PNG (no pixels, or a
// side longer than PNG allows); std::invalid_argument for a level or piece
// size out of range.
PngStreamLayout MakePngStreamLayout(int32_t width, int32_t height, const PngEncodeOptions& options);

// Pieces [first, last) of the stream, filtered and deflated as their rows
// arrive, each on whatever thread `submit` runs it, and handed to `emit` in
// order, one call at a time. A failure (of a piece or of `emit`) stops it:
// RethrowFailure gives the lowest piece's.
class PngPieceEncoder {
public:
    // Runs a piece's job; `row` is the last row the piece reads, for the
    // caller to rank it by.
    using Submit = std::function<void(int64_t row, std::function<void()> job)>;
    using Emit = std::function<void(size_t piece, DeflatedPiece&& bytes)>;
    PngPieceEncoder(const PngStreamLayout& layout, size_t first, size_t last, Submit submit, Emit emit);
    ~PngPieceEncoder();
    PngPieceEncoder(const PngPieceEncoder&) = delete;
    PngPieceEncoder& operator=(const PngPieceEncoder&) = delete;

    // The rows it needs, [FirstRow, EndRow), which must arrive in order.
    int64_t FirstRow() const;
    int64_t EndRow() const;
    int64_t rowsAdded() const;
    // The next rows (a block's `first` is set here). std::invalid_argument
    // for rows past EndRow.
    void AddRows(std::shared_ptr<PngRowBlock> block);
    // Pieces handed out and not yet emitted.
    size_t Pending() const;
    // Every piece emitted, or a failure.
    bool Finished() const;
    bool Failed() const;
    void RethrowFailure() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The frame of a PNG file around the pieces of its stream: the signature
// and header, one IDAT chunk per piece (cut at 1 GiB), the stream's
// Adler-32 after its last piece, and the end chunk. What the writer makes
// of the pieces depends only on their bytes, so pieces made anywhere join
// into the same file.
class PngFramer {
public:
    PngFramer(const PngStreamLayout& layout, PngSink sink);
    void Start();
    // Piece k of the stream, in order.
    void Piece(size_t k, const std::vector<uint8_t>& bytes, uint32_t adler);
    void End();

private:
    PngStreamLayout layout_;
    PngSink sink_;
    AdlerOfPieces adler_;
    size_t next_ = 0;
};

class PngBandWriter {
public:
    // An Error of kind Output when the picture cannot be a PNG (no pixels, or
    // a side longer than PNG allows); std::invalid_argument for a level or
    // piece size out of range. The signature and header go to the sink at once.
    PngBandWriter(int32_t width, int32_t height, const PngEncodeOptions& options, PngSink sink);
    // Stops the workers; a picture left unfinished is simply dropped.
    ~PngBandWriter();
    PngBandWriter(const PngBandWriter&) = delete;
    PngBandWriter& operator=(const PngBandWriter&) = delete;

    // The next `count` rows, width x count pixels from the top: copied, so
    // the caller may reuse them at once. Blocks while as many pieces wait
    // for the threads as keep them all busy, so a fast producer cannot fill
    // memory. Rethrows the first failure of a piece.
    void AddRows(const Pixel32* rows, int32_t count);
    // The same without the copy: the rows must stay unchanged until Finish
    // has returned (or the writer is destroyed).
    void AddRowsInPlace(const Pixel32* rows, int32_t count);
    // After the last row: waits for every piece and writes the rest of the file.
    void Finish();

    int32_t rowsAdded() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace layerblend::documents
