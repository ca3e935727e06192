/*
 * Turns C++ exceptions that leave a bound function into Python errors. The registered translator
 * rethrows the exception, picks a clause by its type and has a factory of layerblend.errors build
 * the Python object, which is then set as the current error. An exception that matches no clause
 * leaves the translator, and pybind11 tries its other translators.
 */
#include "failures.h"

#include <layerblend/documents/records.h>

#include <exception>
#include <string>

#include "host.h"
#include "loader.h"

namespace layerblend::python {
namespace {

namespace py = pybind11;
using documents::ErrorKind;

const char* KindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Argument: return "argument";
        case ErrorKind::BadInput: return "bad_input";
        case ErrorKind::NoInput: return "no_input";
        case ErrorKind::Library: return "library";
        case ErrorKind::Output: return "output";
    }
    // Reached only by a value outside the kinds listed above.
    return "library";
}

// Sets the Python error to what the named factory of layerblend.errors
// makes of the arguments.
template <class... A>
void Raise(const char* factory, A&&... args) {
    // Needs the GIL, which unwinding has given back by now if the bound function had released it.
    py::object exception = py::module_::import("layerblend.errors").attr(factory)(std::forward<A>(args)...);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
}

}  // namespace

void RegisterFailures() {
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const hostsim::HostError& e) {
            Raise("from_library", e.type, e.message);
        } catch (const documents::LibraryError& e) {
            Raise("from_library", e.type, e.message);
        } catch (const documents::Error& e) {
            Raise("from_documents", KindName(e.kind), std::string(e.what()));
        } catch (const hostsim::LoadError& e) {
            Raise("from_documents", "library", std::string("layerblend library: ") + e.what());
        }
    });
}

}  // namespace layerblend::python
