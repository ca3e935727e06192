// The parts of the module layerblend._native, each binding one subject.
#pragma once

#include <pybind11/pybind11.h>

#include <layerblend/documents/document.h>
#include <layerblend/documents/records.h>

#include <cstdint>

namespace layerblend::python {

namespace py = pybind11;

// blend, composite and PNG files (pictures.cpp).
void BindPictures(py::module_& m);
// Documents, their trees and flatten (documents_binding.cpp).
void BindDocuments(py::module_& m);
// A document flattened into a PNG in parts made apart (bands_binding.cpp).
void BindBands(py::module_& m);
// For the package's tests and benchmark (hooks.cpp).
void BindHooks(py::module_& m);

// The limits of a call; maxPixels 0 keeps the default.
documents::Limits LimitsOf(int64_t maxPixels);
// 0 asks for the machine's hardware threads.
int ThreadsOf(int threads);
// The options of flatten as the package takes them.
documents::FlattenOptions FlatteningOf(int threads, bool unknownOpAsNormal, bool ignoreUnsupported, int64_t maxPixels);

}  // namespace layerblend::python
