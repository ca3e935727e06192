/*
 * Turns bands of rows into deflated pieces by passing them to a PngPieceEncoder, which Start
 * creates and Take feeds, so Start must come before the first Take. As each piece comes out it is
 * emitted, and released_ moves forward to tell the flatten which rows are free.
 */
#include "flatten/png_sink.h"

#include <algorithm>

namespace layerblend::documents {

PngPiecesSink::PngPiecesSink(const PngStreamLayout& layout, size_t first, size_t last, Emit emit)
    : layout_(layout), first_(first), last_(last), emit_(std::move(emit)) {
    released_ = FirstRow();
}

// An empty range of pieces needs no rows; the test also keeps last_ - 1 in EndRow from wrapping
// below zero.
int64_t PngPiecesSink::FirstRow() const { return first_ == last_ ? 0 : layout_.FirstRowNeeded(first_); }
int64_t PngPiecesSink::EndRow() const { return first_ == last_ ? 0 : layout_.EndRowNeeded(last_ - 1); }

void PngPiecesSink::Start(Submit submit, std::function<void()> released) {
    // Stored before the encoder exists, because the encoder's callback uses it.
    onRelease_ = std::move(released);
    encoder_ = std::make_unique<PngPieceEncoder>(layout_, first_, last_, std::move(submit), [this](size_t k, DeflatedPiece&& piece) {
        emit_(k, std::move(piece));
        // Once piece k is out, no piece left reads rows above k + 1's.
        released_ = k + 1 < last_ ? layout_.FirstRowNeeded(k + 1) : EndRow();
        // Called after released_ is updated, so a listener that asks RowsReleased sees the new
        // value.
        if (onRelease_) onRelease_();
    });
}

void PngPiecesSink::Take(int64_t, Image&& rows) {
    auto block = std::make_shared<PngRowBlock>();
    block->count = rows.height;
    block->owned = std::move(rows.pixels);
    // Taken after the move, so that it points into the buffer the block itself owns.
    block->pixels = block->owned.data();
    encoder_->AddRows(std::move(block));
}

bool PngPiecesSink::Finished() const { return !encoder_ || encoder_->Finished(); }

bool PngPiecesSink::Failed() const { return encoder_ && encoder_->Failed(); }

void PngPiecesSink::RethrowFailure() const {
    if (encoder_) encoder_->RethrowFailure();
}

int64_t PngPiecesSink::RowsHeld() const {
    // The division rounds down: a row longer than a piece gives 0 + 3 rows.
    return int64_t(layout_.deflate.pieceBytes / layout_.RowBytes()) + 3;
}

int64_t PngPiecesSink::HeldBytes(int threads) const {
    // Each piece being made: its filtered rows with the dictionary, its
    // output (deflate reserves its bound) and two zlib streams.
    const DeflateLayout& d = layout_.deflate;
    const int64_t piece = int64_t(std::min<uint64_t>(d.pieceBytes, d.total)) + int64_t(kDeflateWindowBytes);
    // With 8 threads and 3 pieces, only 3 can be in the making.
    const int64_t working = std::min<int64_t>(threads, int64_t(last_ - first_));
    return working * (2 * piece + (int64_t(3) << 19));
}

}  // namespace layerblend::documents
