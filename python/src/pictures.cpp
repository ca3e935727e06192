// blend, composite and PNG files for layerblend._native.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <layerblend/documents/composite.h>
#include <layerblend/documents/png.h>

#include <deque>
#include <string>
#include <tuple>
#include <vector>

#include "arrays.h"
#include "binding.h"
#include "loader.h"
#include "pixel_blend.h"

namespace layerblend::python {
namespace {

using documents::Image;

// Writes into the caller's out and returns nothing. The arrays are checked with the GIL held; the
// arguments then keep them alive while the blend works on bare pointers without it.
void Blend(int32_t mode, const py::array& backdrop, const py::array& source, const py::array& out) {
    const BlendArrays arrays = BlendArraysOf(backdrop, source, &out);
    py::gil_scoped_release unlocked;
    BlendPixels(hostsim::LoadOrThrow().api, mode, arrays.backdrop, arrays.source, arrays.out, arrays.count);
}

// One layer as the package hands it over: (pixels, x, y, mode, opacity),
// the pixels already cut to the canvas.
using LayerArgs = std::tuple<py::array, int64_t, int64_t, int32_t, float>;

py::array Composite(const std::vector<LayerArgs>& layers, int32_t width, int32_t height, int threads,
                    int64_t maxPixels) {
    // Gathered for all layers before the GIL is released, so a bad array raises its ValueError,
    // named "layer 0" for the first, before any pixel is copied. The pointers stay valid because
    // layers holds the arrays for the whole call.
    std::vector<PixelRows> rows;
    for (size_t i = 0; i < layers.size(); ++i)
        rows.push_back(RowsOf(std::get<0>(layers[i]), ("layer " + std::to_string(i)).c_str()));
    Image canvas;
    {
        py::gil_scoped_release unlocked;
        const documents::Limits limits = LimitsOf(maxPixels);
        // A deque because placed keeps pointers to its elements: push_back leaves them where they
        // are, while a growing vector would move them and leave those pointers dangling.
        std::deque<Image> images;
        std::vector<documents::PlacedLayer> placed;
        for (size_t i = 0; i < layers.size(); ++i) {
            images.push_back(CopyImage(rows[i]));
            const float opacity = std::get<4>(layers[i]);
            // Scales the copy, so the caller's array keeps its alpha. Opacity 1 needs no scaling,
            // and a layer cut down to nothing has no pixels to scale but is still placed.
            if (opacity != 1.0f && !images.back().pixels.empty()) documents::ScaleAlpha(images.back(), opacity, limits);
            placed.push_back({&images.back(), std::get<1>(layers[i]), std::get<2>(layers[i]), std::get<3>(layers[i])});
        }
        // The canvas starts at 0, 0, so each layer's x and y count from its top left corner.
        canvas = documents::CompositeUpright({0, 0, width, height}, placed, limits, ThreadsOf(threads));
    }
    return ToArray(std::move(canvas));
}

documents::PngEncodeOptions Encoding(int level, int threads) {
    documents::PngEncodeOptions options;
    options.level = level;
    options.threads = ThreadsOf(threads);
    return options;
}

// The picture is copied into the library's layout first, which lets the array have any strides;
// that copy also runs without the GIL.
py::bytes EncodePng(const py::array& array, int level, int threads) {
    const PixelRows rows = RowsOf(array, "picture");
    std::vector<uint8_t> file;
    {
        py::gil_scoped_release unlocked;
        file = documents::EncodePng(CopyImage(rows), Encoding(level, threads));
    }
    return py::bytes(reinterpret_cast<const char*>(file.data()), file.size());
}

// Has no Python result to build, so the GIL stays released until the function returns.
void WritePng(const py::array& array, const std::string& path, int level, int threads) {
    const PixelRows rows = RowsOf(array, "picture");
    py::gil_scoped_release unlocked;
    documents::WritePng(path, CopyImage(rows), Encoding(level, threads));
}

py::array ReadPng(const std::string& path, int64_t maxPixels) {
    Image image;
    {
        py::gil_scoped_release unlocked;
        image = documents::ReadPng(path, LimitsOf(maxPixels));
    }
    return ToArray(std::move(image));
}

py::array DecodePng(const py::bytes& data, const std::string& name, int64_t maxPixels) {
    // A copy made under the GIL, so decoding reads no memory that belongs to Python.
    std::vector<uint8_t> file = BytesOf(data);
    Image image;
    {
        py::gil_scoped_release unlocked;
        image = documents::DecodePng(file, name, LimitsOf(maxPixels));
    }
    return ToArray(std::move(image));
}

}  // namespace

void BindPictures(py::module_& m) {
    // The arrays are taken as py::array, which accepts numpy arrays without converting them; blend
    // relies on that, as its result has to land in the caller's own out.
    m.def("blend", &Blend, py::arg("mode"), py::arg("backdrop"), py::arg("source"), py::arg("out"));
    m.def("composite", &Composite, py::arg("layers"), py::arg("width"), py::arg("height"), py::arg("threads"),
          py::arg("max_pixels"));
    m.def("encode_png", &EncodePng, py::arg("array"), py::arg("level"), py::arg("threads"));
    m.def("write_png", &WritePng, py::arg("array"), py::arg("path"), py::arg("level"), py::arg("threads"));
    m.def("read_png", &ReadPng, py::arg("path"), py::arg("max_pixels"));
    m.def("decode_png", &DecodePng, py::arg("data"), py::arg("name"), py::arg("max_pixels"));
}

}  // namespace layerblend::python
