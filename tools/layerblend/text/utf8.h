// Walking UTF-8 text a character at a time.
#pragma once

#include <cstddef>
#include <string>

namespace layerblend::cli {

// The length of the valid UTF-8 sequence that starts at text[i] (1 for
// ASCII), or 0 when the bytes there are not one.
inline size_t Utf8SequenceAt(const std::string& text, size_t i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return 0;
    return n;
}

}  // namespace layerblend::cli
