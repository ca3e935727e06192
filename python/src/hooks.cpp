// What the package's tests and benchmark reach in layerblend._native, under
// names that start with an underscore: the stand-in host's allocation
// failure and what it holds live, a host exception raised on demand, and
// the blend timed from C++.
#include <sys/mman.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "arrays.h"
#include "binding.h"
#include "host.h"
#include "loader.h"
#include "pixel_blend.h"

namespace layerblend::python {
namespace {

// The seconds of the package's blend called from C++ on the same pictures,
// into `out` or, when it is None, into a new picture allocated as numpy
// allocates one (malloc, huge pages asked for from 4 MiB), which is what
// layerblend.blend returns: Python's time over this is the binding's cost.
double BlendSeconds(int32_t mode, const py::array& backdrop, const py::array& source, const py::object& out) {
    const py::array target = out.is_none() ? py::array() : out.cast<py::array>();
    const BlendArrays arrays = BlendArraysOf(backdrop, source, out.is_none() ? nullptr : &target);
    py::gil_scoped_release unlocked;
    const LayerblendApi& api = hostsim::LoadOrThrow().api;
    const auto start = std::chrono::steady_clock::now();
    if (arrays.out) {
        BlendPixels(api, mode, arrays.backdrop, arrays.source, arrays.out, arrays.count);
    } else {
        const size_t bytes = arrays.count * sizeof(Pixel32);
        std::unique_ptr<void, decltype(&std::free)> picture(std::malloc(bytes), &std::free);
        if (bytes >= (size_t(1) << 22)) {
            const uintptr_t at = uintptr_t(picture.get()), offset = 4096 - at % 4096;
            madvise(reinterpret_cast<void*>(at + offset), bytes - offset, MADV_HUGEPAGE);
        }
        BlendPixels(api, mode, arrays.backdrop, arrays.source, static_cast<Pixel32*>(picture.get()), arrays.count);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void BindHooks(py::module_& m) {
    m.def("_fail_next_allocation", &hostsim::FailNextAllocation);
    m.def("_live_blocks", &hostsim::LiveBlocks);
    m.def("_live_handles", &hostsim::LiveHandles);
    m.def("_raise_host_error", [](const std::string& type, const std::string& message) {
        throw hostsim::HostError(type, message);
    });
    m.def("_blend_seconds", &BlendSeconds, py::arg("mode"), py::arg("backdrop"), py::arg("source"), py::arg("out"));
}

}  // namespace layerblend::python
