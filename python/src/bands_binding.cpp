// A document flattened into one PNG file in parts made apart, for
// layerblend._native: the row edges of the parts, a part flattened and
// deflated, and the parts joined into the file. A part pickles, so that it
// can be made in one process (a Dask worker) and joined in another.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <layerblend/documents/png_bands.h>

#include <string>
#include <vector>

#include "arrays.h"
#include "binding.h"

namespace layerblend::python {
namespace {

using documents::Document;
using documents::PngBand;

documents::PngEncodeOptions Encoding(int level) {
    documents::PngEncodeOptions options;
    options.level = level;
    return options;
}

// Touches no Python object after the GIL is released: the vector becomes a Python list only once
// the function has returned and the GIL is held again.
std::vector<int64_t> Edges(const Document& document, int bands, int level) {
    py::gil_scoped_release unlocked;
    return documents::PngBandEdges(document, bands, Encoding(level));
}

bool HasStreamedLayers(const Document& document, int64_t maxPixels) {
    const documents::Limits limits = LimitsOf(maxPixels);
    py::gil_scoped_release unlocked;
    return documents::HasStreamedLayers(document, limits);
}

// Makes one part from the rows y0 and y1 delimit. The document is taken as const and the result is
// a PngBand of its own, so nothing here ties one part to another.
PngBand FlattenBand(const Document& document, int64_t y0, int64_t y1, int threads, bool unknownOpAsNormal,
                    bool ignoreUnsupported, int64_t maxPixels, int level) {
    const documents::FlattenOptions options = FlatteningOf(threads, unknownOpAsNormal, ignoreUnsupported, maxPixels);
    py::gil_scoped_release unlocked;
    return documents::FlattenPngBand(document, y0, y1, options, Encoding(level));
}

// The parts are only read while they are joined: the Python objects are
// held here, and copied without the GIL.
struct HeldBands {
    // One reference for each entry of bands, at the same index. It keeps the Python object alive,
    // and with it the PngBand that the pointer leads to.
    std::vector<py::object> owners;
    std::vector<const PngBand*> bands;
};

// Must run with the GIL held, since it iterates and counts references. The iterable may be a
// generator whose items have no other owner, so owners has to take its reference before the
// pointer is stored. The pointer leads into the Python instance, not into the vector, so it
// survives the growth of owners. An item that is not a PngBand makes the cast throw before any
// joining starts.
HeldBands Hold(const py::iterable& parts) {
    HeldBands held;
    for (const py::handle part : parts) {
        held.owners.push_back(py::reinterpret_borrow<py::object>(part));
        held.bands.push_back(&held.owners.back().cast<const PngBand&>());
    }
    return held;
}

// Reads only C++ data through the pointers, so it can run without the GIL as long as the HeldBands
// lives. The parts keep their order.
std::vector<PngBand> Copies(const HeldBands& held) {
    std::vector<PngBand> bands;
    bands.reserve(held.bands.size());
    for (const PngBand* b : held.bands) bands.push_back(*b);
    return bands;
}

void WriteBands(const std::string& path, int32_t width, int32_t height, const py::iterable& parts, int level) {
    // Declared ahead of unlocked on purpose: locals are destroyed in reverse, so the GIL is back
    // before the owners drop their references.
    const HeldBands held = Hold(parts);
    py::gil_scoped_release unlocked;
    documents::WritePngBands(path, width, height, Copies(held), Encoding(level));
}

py::bytes JoinBands(int32_t width, int32_t height, const py::iterable& parts, int level) {
    const HeldBands held = Hold(parts);
    // Lives outside the inner scope because the bytes object below can be made only with the GIL
    // held again.
    std::vector<uint8_t> file;
    {
        py::gil_scoped_release unlocked;
        file = documents::JoinPngBands(width, height, Copies(held), Encoding(level));
    }
    return py::bytes(reinterpret_cast<const char*>(file.data()), file.size());
}

// Gives one bytes object for a piece, where the conversion of pybind11/stl.h would make a list
// with a Python int for every byte.
py::bytes BytesOfPiece(const std::vector<uint8_t>& piece) {
    return py::bytes(reinterpret_cast<const char*>(piece.data()), piece.size());
}

// The order of the seven items is the pickle's format: BandOf reads them back by position, so the
// two must change together.
py::tuple StateOf(const PngBand& band) {
    py::list pieces;
    for (const std::vector<uint8_t>& piece : band.pieces) pieces.append(BytesOfPiece(piece));
    return py::make_tuple(band.y0, band.y1, band.firstPiece, pieces, band.checks, band.sizes, band.warnings);
}

PngBand BandOf(const py::tuple& state) {
    // Checked before the items are indexed; an item of the wrong type fails later, in its own
    // cast.
    if (state.size() != 7) throw py::value_error("not the state of a PngBand");
    PngBand band;
    band.y0 = state[0].cast<int64_t>();
    band.y1 = state[1].cast<int64_t>();
    band.firstPiece = state[2].cast<int64_t>();
    for (const py::handle piece : state[3].cast<py::list>()) band.pieces.push_back(BytesOf(piece.cast<py::bytes>()));
    band.checks = state[4].cast<std::vector<uint32_t>>();
    band.sizes = state[5].cast<std::vector<uint64_t>>();
    band.warnings = state[6].cast<std::vector<std::string>>();
    return band;
}

// Counts the pieces alone, not the checks, sizes or warnings: pieces of 100 and 40 bytes give 140,
// and a band without pieces gives 0.
size_t CompressedBytes(const PngBand& band) {
    size_t bytes = 0;
    for (const std::vector<uint8_t>& piece : band.pieces) bytes += piece.size();
    return bytes;
}

}  // namespace

void BindBands(py::module_& m) {
    // No constructor is bound, so Python gets a PngBand from flatten_png_band or by unpickling
    // one.
    py::class_<PngBand>(m, "PngBand")
        .def_readonly("y0", &PngBand::y0)
        .def_readonly("y1", &PngBand::y1)
        .def_readonly("first_piece", &PngBand::firstPiece)
        .def_property_readonly("piece_count", [](const PngBand& b) { return b.pieces.size(); })
        .def_property_readonly("nbytes", &CompressedBytes)
        .def_readonly("warnings", &PngBand::warnings)
        .def(py::pickle(&StateOf, &BandOf))
        .def("__repr__", [](const PngBand& b) {
            // The second piece number is one past the last: a first piece of 4 with 3 pieces
            // prints "pieces 4 to 7".
            return "<PngBand rows " + std::to_string(b.y0) + " to " + std::to_string(b.y1) + ": pieces " +
                   std::to_string(b.firstPiece) + " to " + std::to_string(b.firstPiece + int64_t(b.pieces.size())) +
                   ", " + std::to_string(CompressedBytes(b)) + " bytes>";
        });
    m.def("png_band_edges", &Edges, py::arg("document"), py::arg("bands"), py::arg("level"));
    m.def("has_streamed_layers", &HasStreamedLayers, py::arg("document"), py::arg("max_pixels"));
    m.def("flatten_png_band", &FlattenBand, py::arg("document"), py::arg("y0"), py::arg("y1"), py::arg("threads"),
          py::arg("unknown_op_as_normal"), py::arg("ignore_unsupported"), py::arg("max_pixels"), py::arg("level"));
    m.def("write_png_bands", &WriteBands, py::arg("path"), py::arg("width"), py::arg("height"), py::arg("bands"),
          py::arg("level"));
    m.def("join_png_bands", &JoinBands, py::arg("width"), py::arg("height"), py::arg("bands"), py::arg("level"));
}

}  // namespace layerblend::python
