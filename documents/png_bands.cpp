// The band API of png_bands.h: the pieces of a run of rows made through the
// one streaming flatten, and parts joined through the PNG writer's frame.
#include <layerblend/documents/png_bands.h>

#include <algorithm>

#include "core/files.h"
#include "core/size_limits.h"
#include "document_state.h"
#include "flatten/png_sink.h"
#include "png/png_writer.h"

namespace layerblend::documents {
namespace {

PngStreamLayout LayoutOf(int64_t width, int64_t height, const PngEncodeOptions& encoding) {
    return MakePngStreamLayout(int32_t(width), int32_t(height), encoding);
}

// The first piece that starts in row y or below it.
size_t FirstPieceFrom(const PngStreamLayout& layout, int64_t y) {
    // A row at or below the bottom maps to one past the last piece, so a band that ends there
    // takes the final piece however short it is.
    if (y >= layout.height) return layout.Pieces();
    // Rounds up to a piece boundary. With rows of 1000 bytes and pieces of 4096, row 5 begins at
    // byte 5000 and gives (5000 + 4095) / 4096 = 2, so piece 1, which starts in row 4, stays with
    // the band above. Both ends of a band go through this same rounding, so bands that meet at a
    // row neither share a piece nor drop one.
    const uint64_t at = uint64_t(y) * layout.RowBytes(), piece = layout.deflate.pieceBytes;
    return size_t((at + piece - 1) / piece);
}

[[noreturn]] void Refuse(const std::string& what) { throw Error(ErrorKind::Argument, "PNG bands: " + what); }

// The parts' pieces in order, every one of the stream's once.
void Join(const PngStreamLayout& layout, const std::vector<PngBand>& bands, PngFramer& framer) {
    // Pointers are sorted, not the bands, so no piece bytes are copied. Parts without pieces are
    // left out: one with the same firstPiece as its neighbour could sort after it and be refused
    // as a repeat.
    std::vector<const PngBand*> order;
    for (const PngBand& b : bands) {
        if (b.pieces.size() != b.checks.size() || b.pieces.size() != b.sizes.size())
            Refuse("a part whose pieces, checks and sizes differ in number");
        if (!b.pieces.empty()) order.push_back(&b);
    }
    std::sort(order.begin(), order.end(), [](const PngBand* a, const PngBand* b) { return a->firstPiece < b->firstPiece; });
    size_t next = 0;
    for (const PngBand* b : order) {
        // `next` is the piece the stream needs now. A lower start is an overlap and a higher one a
        // gap: with next at 3 and a part starting at 5, pieces 3 to 4 are reported missing.
        if (b->firstPiece != int64_t(next))
            Refuse(b->firstPiece < int64_t(next) ? "piece " + std::to_string(b->firstPiece) + " is given twice"
                                                 : "pieces " + std::to_string(next) + " to " +
                                                       std::to_string(b->firstPiece - 1) + " are missing");
        for (size_t i = 0; i < b->pieces.size(); ++i, ++next) {
            const DeflateLayout& d = layout.deflate;
            // The range test comes first, so the layout is not asked for a piece it does not have.
            // The sizes compared are of the bytes before compression, as FlattenPngBand recorded
            // them from its own layout.
            if (next >= layout.Pieces() || b->sizes[i] != d.End(next) - d.Begin(next))
                Refuse("piece " + std::to_string(next) + " was made for another picture or other options");
            framer.Piece(next, b->pieces[i], b->checks[i]);
        }
    }
    // The loop sees only gaps in front of a part; this catches pieces missing at the end, or all
    // of them when no part holds any.
    if (next != layout.Pieces())
        Refuse("pieces " + std::to_string(next) + " to " + std::to_string(layout.Pieces() - 1) + " are missing");
}

// Whether a drawn layer or mask of `group`'s visible members is read in order.
bool Streamed(const StackNode& group, LayerPixels& layers, const Limits& limits) {
    // Depth first, stopping at the first hit. A hidden group is passed over with everything in it,
    // while a visible group's own mask is still tested after its children.
    for (const StackNode& node : group.children) {
        if (!node.visible) continue;
        if (node.isGroup) {
            if (Streamed(node, layers, limits)) return true;
        } else if (node.kind != NodeKind::Invert) {
            // The size is tested first, so a layer without pixels is not opened. The opened source
            // is asked one question and dropped.
            const PictureSize size = layers.Size(node);
            if (size.width * size.height != 0 && !layers.OpenRows(node, limits)->RandomAccess()) return true;
        }
        if (node.Masked()) {
            const MaskPlane mask = layers.MaskShape(node, limits);
            if (mask.width * mask.height != 0 && !layers.OpenMaskRows(node, limits)->RandomAccess()) return true;
        }
    }
    return false;
}

}  // namespace

bool HasStreamedLayers(const Document& document, const Limits& limits) {
    const Document::State& state = document.state();
    try {
        return Streamed(state.stack.root, *state.Pixels(limits), limits);
    } catch (const Error&) {
        // A document whose layers fail to open with an Error is answered as not streamed. Other
        // exceptions still reach the caller.
        return false;
    }
}

std::vector<int64_t> PngBandEdges(const Document& document, int bands, const PngEncodeOptions& encoding) {
    const PngStreamLayout layout = LayoutOf(document.width(), document.height(), encoding);
    const size_t pieces = layout.Pieces();
    // Zero or negative `bands` becomes one, and more bands than pieces becomes one band a piece.
    // The clamp relies on the layout having at least one piece.
    const size_t parts = size_t(std::clamp<int64_t>(bands, 1, int64_t(pieces)));
    std::vector<int64_t> edges{0};
    for (size_t i = 1; i < parts; ++i) {
        // Shares the pieces out evenly: 10 pieces in 4 parts are cut at pieces 2, 5 and 7.
        const int64_t row = layout.StartRow(i * pieces / parts);
        // Cuts that fall in the same row collapse into one. The edges so keep rising, as
        // FlattenPngBand requires of its rows, and there may be fewer bands than asked for.
        if (row > edges.back()) edges.push_back(row);
    }
    edges.push_back(layout.height);
    return edges;
}

PngBand FlattenPngBand(const Document& document, int64_t y0, int64_t y1, const FlattenOptions& options,
                       const PngEncodeOptions& encoding) {
    const Document::State& state = document.state();
    if (y0 < 0 || y1 <= y0 || y1 > document.height())
        throw Error(ErrorKind::Argument, state.path + ": rows " + std::to_string(y0) + " to " + std::to_string(y1) +
                                             " are not a run of the picture's " + std::to_string(document.height()));
    // The size is checked before the layout is made, because LayoutOf narrows it to 32 bits.
    CheckStreamedSize(state.path + ": image size", state.stack.width, state.stack.height, options.limits);
    const PngStreamLayout layout = LayoutOf(state.stack.width, state.stack.height, encoding);
    PngBand band;
    band.y0 = y0;
    band.y1 = y1;
    // `last` is exclusive. The band owns the pieces that start in its rows, and the final one may
    // run on into rows below y1.
    const size_t first = FirstPieceFrom(layout, y0), last = FirstPieceFrom(layout, y1);
    band.firstPiece = int64_t(first);
    // No piece starts in these rows, so nothing is flattened; Join skips such a part.
    if (first == last) return band;
    // The three lists grow together, and Join takes entry i as piece firstPiece + i, so the pieces
    // must arrive in ascending order.
    PngPiecesSink sink(layout, first, last, [&](size_t k, DeflatedPiece&& piece) {
        band.sizes.push_back(layout.deflate.End(k) - layout.deflate.Begin(k));
        band.checks.push_back(piece.adler);
        band.pieces.push_back(std::move(piece.bytes));
    });
    band.warnings = FlattenInto(state, options, sink, &CheckStreamedSize);
    return band;
}

void WritePngBands(const std::string& path, int32_t width, int32_t height, const std::vector<PngBand>& bands,
                   const PngEncodeOptions& encoding) {
    const PngStreamLayout layout = LayoutOf(width, height, encoding);
    // Commit is the last step: when Join refuses a part, the exception leaves before the file is
    // committed.
    AtomicFile file(path);
    PngFramer framer(layout, [&](const uint8_t* data, size_t size) { file.Write(data, size); });
    framer.Start();
    Join(layout, bands, framer);
    framer.End();
    file.Commit();
}

std::vector<uint8_t> JoinPngBands(int32_t width, int32_t height, const std::vector<PngBand>& bands,
                                  const PngEncodeOptions& encoding) {
    const PngStreamLayout layout = LayoutOf(width, height, encoding);
    std::vector<uint8_t> out;
    PngFramer framer(layout, [&](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); });
    framer.Start();
    Join(layout, bands, framer);
    framer.End();
    return out;
}

}  // namespace layerblend::documents
