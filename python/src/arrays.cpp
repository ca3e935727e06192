/*
 * Converts between NumPy arrays and the pixel records and byte vectors the C++ code works on.
 * Images leave by handing their storage to an array, while incoming arrays are first checked and
 * then viewed in place, either as strided rows or as contiguous pixels. Those views own nothing,
 * so the array must outlive them; CopyImage turns a strided view into an independent image.
 */
#include "arrays.h"

#include <cstring>
#include <string>

namespace layerblend::python {
namespace {

// Testing kind as well as size keeps out bool and int8 arrays, whose items are also one byte.
bool IsBytes(const py::array& array) { return array.dtype().kind() == 'u' && array.itemsize() == 1; }

}  // namespace

py::array ToArray(documents::Image&& image) {
    const py::ssize_t h = image.height, w = image.width;
    if (image.pixels.empty()) return py::array_t<uint8_t>({py::ssize_t(0), py::ssize_t(0), py::ssize_t(4)});
    // The image moves to the heap so that its pixels stay put without a copy; the capsule, as the
    // array's base, deletes it once no array refers to it.
    auto* owned = new documents::Image(std::move(image));
    py::capsule base(owned, [](void* p) { delete static_cast<documents::Image*>(p); });
    return py::array_t<uint8_t>({h, w, py::ssize_t(4)}, {w * 4, py::ssize_t(4), py::ssize_t(1)},
                                reinterpret_cast<uint8_t*>(owned->pixels.data()), base);
}

PixelRows RowsOf(const py::array& array, const char* what) {
    if (!IsBytes(array) || array.ndim() != 3 || array.shape(2) != 4)
        throw py::value_error(std::string(what) + " must be a uint8 array of shape (height, width, 4)");
    const int64_t h = array.shape(0), w = array.shape(1);
    if (h * w > documents::kLibraryMaxPixels || h > INT32_MAX || w > INT32_MAX)
        throw py::value_error(std::string(what) + " of " + std::to_string(w) + " x " + std::to_string(h) +
                              " pixels is larger than the library can hold");
    PixelRows rows;
    rows.data = static_cast<const uint8_t*>(array.data());
    rows.height = int32_t(h);
    rows.width = int32_t(w);
    // Strides are in bytes and may be negative: for a vertically flipped view of width 5, data
    // points at the last row in memory and rowStride is -20.
    rows.rowStride = array.strides(0);
    rows.pixelStride = array.strides(1);
    rows.channelStride = array.strides(2);
    return rows;
}

documents::Image CopyImage(const PixelRows& rows) {
    documents::Image image(rows.width, rows.height);
    uint8_t* to = reinterpret_cast<uint8_t*>(image.pixels.data());
    const size_t rowBytes = size_t(rows.width) * 4;
    for (int32_t y = 0; y < rows.height; ++y, to += rowBytes) {
        const uint8_t* from = rows.data + y * rows.rowStride;
        // Only tightly packed pixels can be copied a row at a time; a channel-reversed view has
        // channelStride -1 and takes the bytewise loop.
        if (rows.pixelStride == 4 && rows.channelStride == 1) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        for (int32_t x = 0; x < rows.width; ++x)
            for (int c = 0; c < 4; ++c) to[size_t(x) * 4 + size_t(c)] = from[x * rows.pixelStride + c * rows.channelStride];
    }
    return image;
}

namespace {

// The shape is free: (2, 3, 4) and (24,) both give count 6. Constness is cast away for all
// callers, so only arrays requested as writable may be written through the result.
Pixel32* ContiguousPixels(const py::array& array, const char* what, bool writable, size_t& count) {
    if (!IsBytes(array) || !(array.flags() & py::array::c_style) || array.size() % 4 != 0)
        throw py::value_error(std::string(what) + " must be a C-contiguous uint8 array of whole pixels");
    if (writable && !array.writeable()) throw py::value_error(std::string(what) + " is not writable");
    count = size_t(array.size()) / 4;
    return static_cast<Pixel32*>(const_cast<void*>(array.data()));
}

}  // namespace

BlendArrays BlendArraysOf(const py::array& backdrop, const py::array& source, const py::array* out) {
    BlendArrays arrays;
    size_t sourceCount = 0, outCount = 0;
    arrays.backdrop = ContiguousPixels(backdrop, "backdrop", false, arrays.count);
    arrays.source = ContiguousPixels(source, "source", false, sourceCount);
    if (out) arrays.out = ContiguousPixels(*out, "out", true, outCount);
    if (sourceCount != arrays.count || (out && outCount != arrays.count))
        throw py::value_error("backdrop, source and out must hold the same number of pixels");
    return arrays;
}

std::vector<uint8_t> BytesOf(const py::bytes& data) {
    char* bytes = nullptr;
    py::ssize_t size = 0;
    // Passing a size pointer lets the data contain zero bytes.
    if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
    return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace layerblend::python
