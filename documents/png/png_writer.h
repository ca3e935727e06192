// The PNG writer fed band by band: a picture's rows arrive in order, in
// runs of any height, and the file leaves in order through a sink while
// later rows are still being made. Rows are filtered and deflated as the
// pieces of one zlib stream (chunked_deflate.h) on worker threads as soon
// as a piece's rows are in, so that only the rows still needed by pieces
// not yet deflated are held, never the whole picture, and the bytes are
// those of EncodePng for the same pixels and options, whatever the band
// heights and the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <layerblend/documents/png.h>

namespace layerblend::documents {

// Receives the file's bytes in order, on the thread that calls AddRows and
// Finish; it may throw (a full disk), which then leaves those calls.
using PngSink = std::function<void(const uint8_t* data, size_t size)>;

// An Error of kind Output when the image cannot be a PNG: no pixels, or
// pixels that do not match its size.
void CheckPngPicture(const Image& image);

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
