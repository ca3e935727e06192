// The flatten of a document, into a picture in memory, a PNG file or
// pieces of one, and the extract of its layers and groups: the stack
// prepared as asked (visibility, refusals, warnings), or the picture the
// file stores, streamed through the one flattener.
#include <layerblend/documents/document.h>
#include <layerblend/documents/png.h>

#include "core/failure.h"
#include "core/files.h"
#include "core/image.h"
#include "core/parallel.h"
#include "core/size_limits.h"
#include "document_state.h"
#include "flatten/flatten.h"
#include "flatten/png_sink.h"
#include "flatten/prepare.h"

namespace layerblend::documents {
namespace {

// Turns an open document into pixels by three routes: one image in memory, a PNG written piece by
// piece, or a separate picture per layer and group. Flatten and FlattenToPng each refuse
// undrawable or oversized documents, build a sink of the stack's size and hand it to FlattenInto,
// which feeds it from the stored picture or the composited stack. Extract doesn't use FlattenInto:
// it walks a tree and hands each result to a callback.
void RequireDrawable(const Document::State& state) {
    if (state.psd && !state.psd->header.Drawable())
        InputError(state.path, state.psd->header.Describe() +
                                   " is not supported: flatten draws RGB and Grayscale at 8 or 16 bits per channel "
                                   "(info lists the layers)");
}

// Settings common to the full flatten and to Extract's groups. The hint about --merged is added
// just when the file has a stored picture to fall back on.
PrepareOptions Preparing(const Document::State& state, bool unknownOpAsNormal, bool ignoreUnsupported) {
    PrepareOptions prepare;
    prepare.where = state.path;
    prepare.unknownOpAsNormal = unknownOpAsNormal;
    prepare.ignoreUnsupported = ignoreUnsupported;
    if (state.stored.present) prepare.storedHint = "; --merged writes the picture stored in the file";
    return prepare;
}

}  // namespace

std::vector<std::string> FlattenInto(const Document::State& state, const FlattenOptions& options, BandSink& sink,
                                     SizeCheck check) {
    RunTimes unused;
    // Timings go to a local when the caller wants none, so the code below needs no null checks.
    RunTimes& times = options.times ? *options.times : unused;
    const int threads = options.threads > 0 ? options.threads : DefaultThreadCount();
    times.threads = threads;
    std::vector<std::string> warnings;
    RequireDrawable(state);
    if (state.psd && state.psd->header.depth == 16)
        warnings.push_back("warning: " + state.path + ": 16-bit channels converted to 8 bits as round(v x 255 / 65535)");
    FlattenStackOptions flatten;
    flatten.limits = options.limits;
    flatten.threads = threads;
    flatten.layerDecoded = options.layerDecoded;
    flatten.sizeCheck = check;
    flatten.bandRows = options.bandRows;
    // A Photoshop file without layer records has nothing to composite, so its stored picture is
    // used even when not asked for. This path returns before PrepareStack, so hide, show and only
    // have no effect on it.
    if (options.merged || (state.psd && state.psd->records.empty())) {
        if (options.started) options.started(0);
        std::unique_ptr<RowSource> rows;
        {
            Stopwatch t(times.read);
            rows = StoredRows(state, options.limits);
        }
        // The stored picture reports its own width and height, so these are checked before any row
        // is copied.
        check(state.path + ": stored picture", rows->width(), rows->height(), options.limits);
        CopyRows(*rows, state.path, flatten, times, sink);
        return warnings;
    }
    // The stack to flatten: the visibility asked for, and the features that
    // cannot be drawn refused or left out.
    PreparedStack prepared;
    {
        Stopwatch t(times.read);
        PrepareOptions prepare = Preparing(state, options.unknownOpAsNormal, options.ignoreUnsupported);
        prepare.hide = options.hide;
        prepare.show = options.show;
        // An empty list means no restriction, so prepare.only is then left at its default.
        if (!options.only.empty()) prepare.only = options.only;
        prepared = PrepareStack(state.stack, prepare);
    }
    // Counted after preparation, so the number reflects the visibility asked for.
    if (options.started) options.started(VisibleLayerCount(prepared.stack));
    const std::unique_ptr<LayerPixels> pixels = state.Pixels(options.limits);
    FlattenStack(prepared.stack, *pixels, flatten, times, sink);
    warnings.insert(warnings.end(), prepared.warnings.begin(), prepared.warnings.end());
    return warnings;
}

Flattened Flatten(const Document& document, const FlattenOptions& options) {
    const Document::State& state = document.state();
    Flattened out;
    // FlattenInto repeats this test, but here it refuses before the sink for the whole image is
    // made.
    RequireDrawable(state);
    CheckPictureSize(state.path + ": image size", state.stack.width, state.stack.height, options.limits);
    ImageSink sink(state.stack.width, state.stack.height);
    out.warnings = FlattenInto(state, options, sink, &CheckPictureSize);
    out.image = std::move(sink.image);
    return out;
}

std::vector<std::string> FlattenToPng(const Document& document, const std::string& path, const FlattenOptions& options,
                                      const PngEncodeOptions& encoding) {
    const Document::State& state = document.state();
    RequireDrawable(state);
    CheckStreamedSize(state.path + ": image size", state.stack.width, state.stack.height, options.limits);
    const PngStreamLayout layout = MakePngStreamLayout(int32_t(state.stack.width), int32_t(state.stack.height), encoding);
    // Opened after the checks, so a refused document never gets this far. An exception during the
    // flatten skips Commit.
    AtomicFile file(path);
    PngFramer framer(layout, [&](const uint8_t* data, size_t size) { file.Write(data, size); });
    framer.Start();
    PngPiecesSink sink(layout, 0, layout.Pieces(), [&](size_t k, DeflatedPiece&& piece) {
        framer.Piece(k, piece.bytes, piece.adler);
        // Progress is in rows: the piece's end divided by the bytes per row. With 3001 bytes per
        // row, an end of 300100 reports 100.
        if (encoding.progress) encoding.progress(int64_t(layout.deflate.End(k) / layout.RowBytes()));
    });
    std::vector<std::string> warnings = FlattenInto(state, options, sink, &CheckStreamedSize);
    {
        RunTimes unused;
        Stopwatch t(options.times ? options.times->encode : unused.encode);
        // End must follow the last piece, and Commit must follow End, which still writes through
        // the framer's callback.
        framer.End();
        file.Commit();
    }
    return warnings;
}

void Extract(const Document& document, const Node& tree, const ExtractOptions& options,
             const std::function<void(const Extracted&)>& each) {
    const Document::State& state = document.state();
    RequireDrawable(state);
    FlattenStackOptions flatten;
    flatten.limits = options.limits;
    flatten.threads = options.threads > 0 ? options.threads : DefaultThreadCount();
    const std::unique_ptr<LayerPixels> pixels = state.Pixels(options.limits);
    // A std::function so that the lambda can call itself. `shown` carries the ancestors'
    // visibility down: a visible layer inside a hidden group gets false and is not reported.
    std::function<void(const Node&, bool)> walk = [&](const Node& group, bool shown) {
        for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
            const Node& node = *it;
            const bool visible = shown && node.visible;
            Extracted out;
            out.node = &node;
            if (visible && node.isGroup && options.groups) {
                // A group is composited from the document's whole stack, narrowed to this node by
                // its index, rather than from the tree passed in.
                PrepareOptions prepare = Preparing(state, options.unknownOpAsNormal, options.ignoreUnsupported);
                prepare.onlyIndex = node.index;
                prepare.onlyCanvas = true;
                RunTimes times;
                out.image = FlattenStack(PrepareStack(state.stack, prepare).stack, *pixels, flatten, times);
            } else if (visible && (node.kind == NodeKind::Layer || node.kind == NodeKind::SolidFill)) {
                out.image = document.Pixels(node, options.limits);
                out.x = node.x;
                out.y = node.y;
            } else {
                // Nothing is reported for this node, but a group's children are still visited,
                // which is how layers are reached when options.groups is off.
                if (node.isGroup) walk(node, visible);
                continue;
            }
            int32_t x = 0, y = 0, w = 0, h = 0;
            if (VisibleBounds(out.image, x, y, w, h)) {
                if (w != out.image.width || h != out.image.height) CropInPlace(out.image, x, y, w, h);
                // The bounds are relative to the picture, so they add to its position: a layer at
                // (10, 20) whose visible pixels start at (3, 5) is reported at (13, 25).
                out.x += x;
                out.y += y;
            } else {
                // A picture with nothing visible is still reported, with an empty image.
                out.image = Image();
            }
            // `out` lives for this one iteration, so the callback must copy or use what it needs
            // before returning. A group is reported before its children.
            each(out);
            if (node.isGroup) walk(node, visible);
        }
    };
    walk(tree, true);
}

}  // namespace layerblend::documents
