// blend, composite and PNG files for layerblend._native.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <layerblend/documents/composite.h>
#include <layerblend/documents/png.h>

#include <sys/mman.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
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

void Blend(int32_t mode, const py::array& backdrop, const py::array& source, const py::array& out) {
    size_t backdropCount = 0, sourceCount = 0, outCount = 0;
    const Pixel32* b = ContiguousPixels(backdrop, "backdrop", false, backdropCount);
    const Pixel32* s = ContiguousPixels(source, "source", false, sourceCount);
    Pixel32* r = ContiguousPixels(out, "out", true, outCount);
    if (backdropCount != outCount || sourceCount != outCount)
        throw py::value_error("backdrop, source and out must hold the same number of pixels");
    py::gil_scoped_release unlocked;
    BlendPixels(hostsim::LoadOrThrow().api, mode, b, s, r, outCount);
}

// For the benchmark: the seconds of the same blend called from C++ on the
// same pictures, into `out` or, when it is None, into a new picture
// allocated as numpy allocates one (malloc, huge pages asked for from 4
// MiB), which is what layerblend.blend returns.
double BlendSeconds(int32_t mode, const py::array& backdrop, const py::array& source, const py::object& out) {
    size_t backdropCount = 0, sourceCount = 0, outCount = 0;
    const Pixel32* b = ContiguousPixels(backdrop, "backdrop", false, backdropCount);
    const Pixel32* s = ContiguousPixels(source, "source", false, sourceCount);
    Pixel32* r = out.is_none() ? nullptr : ContiguousPixels(out.cast<py::array>(), "out", true, outCount);
    if (sourceCount != backdropCount || (r && outCount != backdropCount))
        throw py::value_error("backdrop, source and out must hold the same number of pixels");
    py::gil_scoped_release unlocked;
    const LayerblendApi& api = hostsim::LoadOrThrow().api;
    const auto start = std::chrono::steady_clock::now();
    if (r) {
        BlendPixels(api, mode, b, s, r, backdropCount);
    } else {
        const size_t bytes = backdropCount * sizeof(Pixel32);
        std::unique_ptr<void, decltype(&std::free)> picture(std::malloc(bytes), &std::free);
        if (bytes >= (size_t(1) << 22)) {
            const uintptr_t at = uintptr_t(picture.get()), offset = 4096 - at % 4096;
            madvise(reinterpret_cast<void*>(at + offset), bytes - offset, MADV_HUGEPAGE);
        }
        BlendPixels(api, mode, b, s, static_cast<Pixel32*>(picture.get()), backdropCount);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One layer as the package hands it over: (pixels, x, y, mode, opacity),
// the pixels already cut to the canvas.
using LayerArgs = std::tuple<py::array, int64_t, int64_t, int32_t, float>;

py::array Composite(const std::vector<LayerArgs>& layers, int32_t width, int32_t height, int threads,
                    int64_t maxPixels) {
    std::vector<PixelRows> rows;
    for (size_t i = 0; i < layers.size(); ++i)
        rows.push_back(RowsOf(std::get<0>(layers[i]), ("layer " + std::to_string(i)).c_str()));
    Image canvas;
    {
        py::gil_scoped_release unlocked;
        const documents::Limits limits = LimitsOf(maxPixels);
        std::deque<Image> images;
        std::vector<documents::PlacedLayer> placed;
        for (size_t i = 0; i < layers.size(); ++i) {
            images.push_back(CopyImage(rows[i]));
            const float opacity = std::get<4>(layers[i]);
            if (opacity != 1.0f && !images.back().pixels.empty()) documents::ScaleAlpha(images.back(), opacity, limits);
            placed.push_back({&images.back(), std::get<1>(layers[i]), std::get<2>(layers[i]), std::get<3>(layers[i])});
        }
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

py::bytes EncodePng(const py::array& array, int level, int threads) {
    const PixelRows rows = RowsOf(array, "picture");
    std::vector<uint8_t> file;
    {
        py::gil_scoped_release unlocked;
        file = documents::EncodePng(CopyImage(rows), Encoding(level, threads));
    }
    return py::bytes(reinterpret_cast<const char*>(file.data()), file.size());
}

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
    m.def("blend", &Blend, py::arg("mode"), py::arg("backdrop"), py::arg("source"), py::arg("out"));
    m.def("_blend_seconds", &BlendSeconds, py::arg("mode"), py::arg("backdrop"), py::arg("source"), py::arg("out"));
    m.def("composite", &Composite, py::arg("layers"), py::arg("width"), py::arg("height"), py::arg("threads"),
          py::arg("max_pixels"));
    m.def("encode_png", &EncodePng, py::arg("array"), py::arg("level"), py::arg("threads"));
    m.def("write_png", &WritePng, py::arg("array"), py::arg("path"), py::arg("level"), py::arg("threads"));
    m.def("read_png", &ReadPng, py::arg("path"), py::arg("max_pixels"));
    m.def("decode_png", &DecodePng, py::arg("data"), py::arg("name"), py::arg("max_pixels"));
}

}  // namespace layerblend::python
