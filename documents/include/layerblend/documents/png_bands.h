// A document flattened into one PNG file in parts made apart: each part is
// a run of the picture's rows, flattened and deflated on its own (on
// another thread, process or machine: a Dask worker, say), reading and
// compositing only the rows it needs, and the parts joined give the file
// FlattenToPng (and `layerblend flatten`) writes, byte for byte.
//
// The PNG's zlib stream is deflated in pieces at fixed offsets of the
// filtered rows (PngEncodeOptions::chunkBytes), each made from its own rows
// and the 32 KiB before them, so a piece is the same wherever it is made. A
// part makes the pieces that start in its rows, from the rows they need:
// its own, one or two above (the dictionary and the filter reach back) and
// those where its last piece ends. Layers stored so that any rows can be
// read (Photoshop raw and RLE channels) are read only there; a stream (a
// PNG layer, a ZIP channel) is decoded from its top to the part's last row,
// so a part's cost grows with how far down the picture it lies.
//
//     const std::vector<int64_t> edges = PngBandEdges(doc, 8);
//     std::vector<PngBand> bands;  // one per part, made anywhere
//     for (size_t i = 0; i + 1 < edges.size(); ++i) bands.push_back(FlattenPngBand(doc, edges[i], edges[i + 1]));
//     WritePngBands("out.png", int32_t(doc.width()), int32_t(doc.height()), bands);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <layerblend/documents/document.h>
#include <layerblend/documents/png.h>

namespace layerblend::documents {

struct PngBand {
    int64_t y0 = 0, y1 = 0;  // the rows it was asked for
    int64_t firstPiece = 0;  // its pieces are [firstPiece, firstPiece + pieces.size()) of the stream
    std::vector<std::vector<uint8_t>> pieces;  // raw deflate; the stream's first starts with the zlib header
    std::vector<uint32_t> checks;              // the Adler-32 of each piece's uncompressed bytes
    std::vector<uint64_t> sizes;               // each piece's uncompressed bytes
    std::vector<std::string> warnings;         // as Flatten's
};

// Row edges 0 = e[0] < e[1] < ... < e[n] = height cutting the picture into
// `bands` parts (fewer when the stream has fewer pieces) of about as many
// pieces each, every edge a row where a piece starts, so that the parts
// share no more than the one or two rows above each edge.
std::vector<int64_t> PngBandEdges(const Document& document, int bands, const PngEncodeOptions& encoding = {});

// Whether a layer or mask the flatten draws is stored as one stream (a PNG
// layer, a Photoshop ZIP channel), which every part decodes from its top.
// A document without one costs the same for any cut, so it may be cut into
// many more parts than there are workers, to even out parts of unequal
// work (a band of noise deflates far slower than a flat one); one with
// streams is better cut into as few as there are workers. False when its
// layers cannot be opened (the parts then report why).
bool HasStreamedLayers(const Document& document, const Limits& limits = {});

// The part of rows [y0, y1) (0 <= y0 < y1 <= height, any edges): the
// pieces that start in those rows. Errors as FlattenToPng's, for what it
// reads; rows [y0, y1) that hold no piece's start give a part without
// pieces, made without reading anything.
PngBand FlattenPngBand(const Document& document, int64_t y0, int64_t y1, const FlattenOptions& options = {},
                       const PngEncodeOptions& encoding = {});

// The parts (in any order) joined into the file, written atomically as
// WritePng writes, or into its bytes. They must hold every piece of the
// stream once, made with the same level and piece size as `encoding`
// gives: an Error of kind Argument otherwise (a part missing or given
// twice, or made for another picture).
void WritePngBands(const std::string& path, int32_t width, int32_t height, const std::vector<PngBand>& bands,
                   const PngEncodeOptions& encoding = {});
std::vector<uint8_t> JoinPngBands(int32_t width, int32_t height, const std::vector<PngBand>& bands,
                                  const PngEncodeOptions& encoding = {});

}  // namespace layerblend::documents
