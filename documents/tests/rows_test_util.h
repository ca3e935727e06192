// What the row-by-row decoding tests share: a picture read in bands, and
// the message of the Error a call raises.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

inline std::string FailureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace layerblend::documents
