// The failures of the blend library and the document library raised as
// the Python exceptions of layerblend.errors.
#pragma once

#include <pybind11/pybind11.h>

namespace layerblend::python {

// Registers the translator of the module's C++ exceptions: a failure the
// blend library raised through its host keeps its exception type name
// and exact message (LayerblendError); a document library Error becomes
// the exception of its kind.
void RegisterFailures();

}  // namespace layerblend::python
