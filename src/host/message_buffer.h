// Failure messages built in a fixed buffer: the library has no heap and no
// formatting runtime. Each message's buffer is sized at compile time for its
// longest form, so a message is never shortened; should a caller still
// overflow one, the library stops rather than hand the host a cut text.
#pragma once

#include <stdint.h>

namespace layerblend {

// The longest plain signed decimal of an int32: "-2147483648".
constexpr int kMaxDecimalDigits = 11;

// Characters of a string literal, without its NUL.
template <int N>
constexpr int TextLength(const char (&)[N]) {
    return N - 1;
}

template <int Capacity>
class MessageBuffer {
public:
    void Append(const char* text) {
        while (*text != '\0') Put(*text++);
    }

    // Plain signed decimal: a minus sign for a negative value, no plus sign,
    // no padding, grouping or leading zeros.
    void AppendDecimal(int32_t value) {
        // The magnitude in unsigned arithmetic, so that INT32_MIN has one.
        uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
        char digits[kMaxDecimalDigits];
        int count = 0;
        do {
            digits[count++] = char('0' + magnitude % 10u);
            magnitude /= 10u;
        } while (magnitude != 0u);
        if (value < 0) Put('-');
        while (count > 0) Put(digits[--count]);
    }

    const char* Text() {
        Put('\0');
        return text_;
    }

private:
    void Put(char c) {
        if (used_ >= Capacity) __builtin_trap();
        text_[used_++] = c;
    }

    char text_[Capacity];
    int used_ = 0;
};

}  // namespace layerblend
