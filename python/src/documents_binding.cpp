// Documents for layerblend._native: opened from a file or from bytes, their
// tree, a layer's pixels, and the flatten of the command line.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <layerblend/documents/document.h>

#include <string>
#include <vector>

#include "arrays.h"
#include "binding.h"

namespace layerblend::python {
namespace {

using documents::Document;
using documents::Node;

// Sets the limits and leaves the other options at their defaults. Open and FromBytes both come
// through here, so max_pixels means the same for a path and for bytes.
documents::OpenOptions Opening(int64_t maxPixels) {
    documents::OpenOptions options;
    options.limits = LimitsOf(maxPixels);
    return options;
}

Document Open(const std::string& path, int64_t maxPixels) {
    py::gil_scoped_release unlocked;
    return Document::Open(path, Opening(maxPixels));
}

Document FromBytes(const py::bytes& data, const std::string& name, int64_t maxPixels) {
    // Copied while the GIL is held and then moved into the document, which therefore does not
    // depend on the Python bytes object and costs no second copy.
    std::vector<uint8_t> bytes = BytesOf(data);
    py::gil_scoped_release unlocked;
    return Document::FromBytes(std::move(bytes), name, Opening(maxPixels));
}

Node Tree(const Document& document) {
    py::gil_scoped_release unlocked;
    return document.Tree();
}

// Takes a limit of its own, since max_pixels is passed again here and not read back from the call
// that opened the document.
py::array Pixels(const Document& document, const Node& layer, int64_t maxPixels) {
    documents::Image image;
    {
        // The scope ends before ToArray, which creates a Python object and needs the GIL.
        py::gil_scoped_release unlocked;
        image = document.Pixels(layer, LimitsOf(maxPixels));
    }
    return ToArray(std::move(image));
}

py::tuple Flatten(const Document& document, int threads, bool unknownOpAsNormal, bool ignoreUnsupported,
                  int64_t maxPixels) {
    // The thread count goes into the options as given; unlike the picture functions, this path
    // does not pass it through ThreadsOf.
    const documents::FlattenOptions options = FlatteningOf(threads, unknownOpAsNormal, ignoreUnsupported, maxPixels);
    documents::Flattened flat;
    {
        py::gil_scoped_release unlocked;
        flat = documents::Flatten(document, options);
    }
    // The move takes the image member alone, so warnings can be read in the same call whatever
    // order the arguments are evaluated in.
    return py::make_tuple(ToArray(std::move(flat.image)), flat.warnings);
}

}  // namespace

void BindDocuments(py::module_& m) {
    // Bound read-only and without a constructor, so Python starts from the Node that tree()
    // returns. With Node registered ahead of Document, the signatures pybind11 generates for tree
    // and pixels show its Python name.
    py::class_<Node>(m, "Node")
        .def_readonly("is_group", &Node::isGroup)
        .def_readonly("name", &Node::name)
        .def_readonly("source", &Node::source)
        .def_readonly("x", &Node::x)
        .def_readonly("y", &Node::y)
        .def_readonly("width", &Node::width)
        .def_readonly("height", &Node::height)
        .def_readonly("op", &Node::op)
        .def_readonly("mode", &Node::mode)
        .def_readonly("op_known", &Node::opKnown)
        .def_readonly("opacity", &Node::opacity)
        .def_readonly("visible", &Node::visible)
        .def_readonly("features", &Node::features)
        .def_readonly("children", &Node::children)
        .def_readonly("index", &Node::index);
    py::class_<Document>(m, "Document")
        .def_static("open", &Open, py::arg("path"), py::arg("max_pixels"))
        .def_static("from_bytes", &FromBytes, py::arg("data"), py::arg("name"), py::arg("max_pixels"))
        .def_property_readonly("format", [](const Document& d) {
            // Every format but Photoshop is reported as openraster, so a further enumerator would
            // need a case here.
            return d.format() == documents::Format::Photoshop ? "photoshop" : "openraster";
        })
        .def_property_readonly("path", &Document::path)
        .def_property_readonly("width", &Document::width)
        .def_property_readonly("height", &Document::height)
        .def("tree", &Tree)
        .def("pixels", &Pixels, py::arg("layer"), py::arg("max_pixels"));
    m.def("flatten", &Flatten, py::arg("document"), py::arg("threads"), py::arg("unknown_op_as_normal"),
          py::arg("ignore_unsupported"), py::arg("max_pixels"));
}

}  // namespace layerblend::python
