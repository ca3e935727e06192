// Flattens a layer stack band by band: the image is made a run of rows at
// a time and never held whole. The stack says where each layer goes and how
// it is composited; `layers` gives its pixels (PNG files of an OpenRaster
// stack, or another format's own), a run of rows at a time.
//
// Every visible layer's size and every mask's rectangle are read first,
// from their headers alone, and a stack the limits refuse is refused
// before anything is decoded. Then every layer's and mask's reader is
// opened, and the image is cut into bands of rows. For each band, each
// layer (and mask) reads only its rows there: a reader that can read any
// rows reads them on any thread, splitting its work across idle threads;
// one that decodes a stream in order (a PNG, a ZIP channel) goes on from
// where its previous band ended, while the other layers' readers run
// beside it. Each layer's rows are cut to what shows, masked, faded with
// ScaleAlpha and cleared of colour under alpha 0; then the band is
// composited as in one pass over the whole picture (band_compose.h) and
// handed, in order, to the sink (a picture in memory, or the PNG writer,
// whose pieces are filtered and deflated on the same threads). A few bands
// are in the making at once and the sink holds a few more, so memory is
// about the bands in flight, whatever the picture's height.
//
// A failure is the one the lowest failing layer (or mask) in stack order
// (bottom up, a group's contents in place of the group) gives within the
// first band where any fails, whatever order the threads finish in: every
// band before it, and every layer of that band, is read to the end first.
// Rows of a layer above the image are read with the first band, those
// below it with the last, so that damage anywhere in a layer is found.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "core/layer_pixels.h"
#include "core/stack.h"
#include "flatten/flatten_plan.h"

namespace layerblend::documents {

struct FlattenStackOptions {
    Limits limits;
    int threads = 1;  // worker threads; 1 runs everything on the calling thread
    // Optional: called as each layer is read to its end (from the worker
    // threads), with the layer's file or name.
    std::function<void(const std::string& layer)> layerDecoded;
    // How pictures are held to the limits: whole (CheckPictureSize), or
    // read a run of rows at a time (CheckStreamedSize).
    SizeCheck sizeCheck = &CheckPictureSize;
    // Rows per band; 0 lets the plan choose. The bytes are the same for any.
    int64_t bandRows = 0;
};

// Where the flattened rows go, band by band, in order.
class BandSink {
public:
    using Submit = std::function<void(int64_t row, std::function<void()> job)>;
    virtual ~BandSink() = default;
    // The rows of the image it takes, [FirstRow, EndRow).
    virtual int64_t FirstRow() const = 0;
    virtual int64_t EndRow() const = 0;
    // Before the first band: how to run work on the flatten's threads
    // (ranked by the image row it is for), and what to call when it lets
    // rows go.
    virtual void Start(Submit submit, std::function<void()> released) {
        (void)submit;
        (void)released;
    }
    // The next band's rows, `top` its first, in order, one call at a time.
    virtual void Take(int64_t top, Image&& rows) = 0;
    // Rows [FirstRow, RowsReleased) are no longer held.
    virtual int64_t RowsReleased() const = 0;
    // Every row taken and its work done, or a failure.
    virtual bool Finished() const = 0;
    virtual bool Failed() const = 0;
    virtual void RethrowFailure() const {}
    // How many rows it holds at least while working (a PNG piece's), and
    // the memory its own work holds on `threads` threads.
    virtual int64_t RowsHeld() const { return 0; }
    virtual int64_t HeldBytes(int threads) const {
        (void)threads;
        return 0;
    }
};

// The whole image in memory, band by band.
class ImageSink : public BandSink {
public:
    ImageSink(int64_t width, int64_t height) : image(int32_t(width), int32_t(height)) {}
    int64_t FirstRow() const override { return 0; }
    int64_t EndRow() const override { return image.height; }
    void Take(int64_t top, Image&& rows) override;
    int64_t RowsReleased() const override { return taken_; }
    bool Finished() const override { return taken_ == image.height; }
    bool Failed() const override { return false; }
    int64_t HeldBytes(int) const override { return int64_t(image.pixels.size() * sizeof(Pixel32)); }

    Image image;

private:
    std::atomic<int64_t> taken_{0};
};

void FlattenStack(const Stack& stack, LayerPixels& layers, const FlattenStackOptions& options, RunTimes& times,
                  BandSink& sink);
// The whole image in memory.
Image FlattenStack(const Stack& stack, LayerPixels& layers, const FlattenStackOptions& options, RunTimes& times);

// A picture read as it is stored (the stored picture of a document), band
// by band into the sink, with the same limits on memory.
void CopyRows(RowSource& rows, const std::string& where, const FlattenStackOptions& options, RunTimes& times,
              BandSink& sink);

// The visible layers of a stack, those in visible groups included.
int64_t VisibleLayerCount(const Stack& stack);

}  // namespace layerblend::documents
