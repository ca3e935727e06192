// What the row-by-row decoding tests share: a picture read in bands, and
// the message of the Error a call raises.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/row_source.h"
#include "png/png_rows.h"

namespace layerblend::documents {

// Every row of `rows`, `band` rows a call, into one picture.
inline std::vector<Pixel32> ReadInBands(PngRowDecoder& rows, int32_t band) {
    std::vector<Pixel32> out(size_t(rows.width()) * size_t(rows.height()));
    while (rows.rowsDone() < rows.height()) {
        const int32_t n = std::min(band, rows.height() - rows.rowsDone());
        rows.ReadRows(out.data() + size_t(rows.rowsDone()) * size_t(rows.width()), n);
    }
    return out;
}

// The same for a row source of 8-bit RGBA.
inline std::vector<Pixel32> ReadInBands(RowSource& rows, int64_t band) {
    std::vector<Pixel32> out(size_t(rows.width()) * size_t(rows.height()));
    for (int64_t y = 0; y < rows.height(); y += band)
        rows.Read(y, std::min(band, rows.height() - y), reinterpret_cast<uint8_t*>(out.data() + size_t(y) * size_t(rows.width())),
                  InOrder);
    return out;
}

inline std::string FailureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace layerblend::documents
