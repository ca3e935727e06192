// layerblend._native: the document library and the blend library for the
// Python package. It is a host of the blend library like the command line:
// the library is loaded through its exported boundary with the stand-in
// host's services, and every call runs with the GIL released.
#include <malloc.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <layerblend/documents/blend_ops.h>
#include <layerblend/documents/composite.h>
#include <layerblend/documents/library.h>

#include <string>
#include <tuple>
#include <vector>

#include "binding.h"
#include "failures.h"
#include "host.h"

namespace layerblend::python {

documents::Limits LimitsOf(int64_t maxPixels) {
    documents::Limits limits;
    if (maxPixels > 0) limits.maxPixels = maxPixels;
    return limits;
}

int ThreadsOf(int threads) { return threads > 0 ? threads : documents::DefaultThreadCount(); }

documents::FlattenOptions FlatteningOf(int threads, bool unknownOpAsNormal, bool ignoreUnsupported, int64_t maxPixels) {
    documents::FlattenOptions options;
    options.limits = LimitsOf(maxPixels);
    options.threads = threads;
    options.unknownOpAsNormal = unknownOpAsNormal;
    options.ignoreUnsupported = ignoreUnsupported;
    return options;
}

namespace {

void Load(const std::string& path) {
    // As in the command line: pictures get pages of their own, which go
    // back to the system when freed, so that a process flattening one
    // document after another does not keep every freed picture in its
    // heaps. Fixing that threshold also fixes the heaps' trim threshold at
    // 128 KiB, and every call's canvas (up to 1 MiB) would then be given
    // back and faulted in again each time: the heaps keep that much.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    // The stand-in host logs every service call for tests of the boundary;
    // a process that runs for long would keep a record of each.
    hostsim::SetLogging(false);
    py::gil_scoped_release unlocked;
    documents::LoadBlendLibrary(path);
}

std::vector<std::tuple<int32_t, std::string, std::string>> Modes() {
    std::vector<std::tuple<int32_t, std::string, std::string>> modes;
    for (const documents::BlendOp& op : documents::kBlendOps) modes.emplace_back(op.mode, op.name, op.opName);
    return modes;
}

}  // namespace
}  // namespace layerblend::python

PYBIND11_MODULE(_native, m) {
    using namespace layerblend::python;
    namespace documents = layerblend::documents;
    m.doc() = "The native part of the layerblend package; use the package itself.";
    RegisterFailures();
    m.def("load", &Load, py::arg("path"));
    m.def("modes", &Modes, "(BlendMode value, enumerator, composite-op name) of every mode");
    m.def("mode_from_name", &documents::ModeFromUserName, py::arg("name"));
    m.def("supported_op_names", &documents::SupportedOpNames);
    BindPictures(m);
    BindDocuments(m);
    BindBands(m);
    BindHooks(m);
}
