// Pictures between numpy and the document library: (height, width, 4)
// arrays of uint8, RGBA, rows from the top, which is Image's layout.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <layerblend/documents/records.h>

#include <cstdint>
#include <vector>

namespace layerblend::python {

namespace py = pybind11;

// The array takes the picture's pixels over, without a copy.
py::array ToArray(documents::Image&& image);

// Where the pixels of an (h, w, 4) uint8 array are, with any strides. It is
// read with the GIL held, so that the pixels can be copied without it while
// the caller keeps the array alive.
struct PixelRows {
    const uint8_t* data = nullptr;
    int32_t height = 0, width = 0;
    int64_t rowStride = 0, pixelStride = 0, channelStride = 0;  // in bytes
};
// A ValueError unless the array is uint8 of shape (h, w, 4) with a picture
// the library can hold (below 2^29 pixels). `what` names it in the message.
PixelRows RowsOf(const py::array& array, const char* what);
documents::Image CopyImage(const PixelRows& rows);

// The pixels of blend's arrays: a ValueError unless each is uint8,
// C-contiguous, holds whole pixels, all hold as many, and out (when given)
// is writable.
struct BlendArrays {
    const Pixel32* backdrop = nullptr;
    const Pixel32* source = nullptr;
    Pixel32* out = nullptr;
    size_t count = 0;
};
BlendArrays BlendArraysOf(const py::array& backdrop, const py::array& source, const py::array* out);

// A copy of the bytes, for the calls that take a file's bytes over.
std::vector<uint8_t> BytesOf(const py::bytes& data);

}  // namespace layerblend::python
