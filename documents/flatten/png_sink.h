// The PNG writer as a streamed flatten's sink: pieces of the picture's zlib
// stream filtered and deflated from the bands as they come, on the
// flatten's own threads, and handed on in order: framed into a file, or
// kept for a file that is joined from pieces made elsewhere.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "flatten/flatten.h"
#include "png/png_writer.h"

namespace layerblend::documents {

class PngPiecesSink : public BandSink {
public:
    using Emit = std::function<void(size_t piece, DeflatedPiece&& bytes)>;
    // Pieces [first, last) of `layout`'s stream; `emit` is called in order,
    // one call at a time, on any of the flatten's threads.
    PngPiecesSink(const PngStreamLayout& layout, size_t first, size_t last, Emit emit);

    int64_t FirstRow() const override;
    int64_t EndRow() const override;
    void Start(Submit submit, std::function<void()> released) override;
    void Take(int64_t top, Image&& rows) override;
    int64_t RowsReleased() const override { return released_; }
    bool Finished() const override;
    bool Failed() const override;
    void RethrowFailure() const override;
    int64_t RowsHeld() const override;
    int64_t HeldBytes(int threads) const override;

private:
    PngStreamLayout layout_;
    size_t first_, last_;
    Emit emit_;
    std::function<void()> onRelease_;
    std::unique_ptr<PngPieceEncoder> encoder_;
    std::atomic<int64_t> released_{0};
};

}  // namespace layerblend::documents
