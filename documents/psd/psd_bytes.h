// Bounded big-endian reading of a Photoshop document. Every read is checked
// against the end of the span it reads from, so that a length or count in
// the file can never lead a read past the section that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/failure.h"

namespace layerblend::documents {

// Text from the file as messages show it: control characters (a newline
// would break the one-line message) become '?'.
inline std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return out;
}

// Appends code point c (below 0x110000) as UTF-8.
inline void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

class ByteReader;
// `count` UTF-16 code units, big-endian, as UTF-8; an unpaired surrogate
// becomes U+FFFD. The caller has checked that they fit.
std::string Utf16Text(ByteReader& r, uint32_t count);

class ByteReader {
public:
    // `file` names the file and `part` the part of it being read, for errors.
    ByteReader(const uint8_t* data, size_t size, std::string file, std::string part = "")
        : data_(data), size_(size), file_(std::move(file)), part_(std::move(part)) {}

    size_t Offset() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    const uint8_t* Here() const { return data_ + pos_; }
    const std::string& File() const { return file_; }
    const std::string& Part() const { return part_; }

    uint8_t U8() { return *Take(1); }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    int16_t I16() { return int16_t(U16()); }
    int32_t I32() { return int32_t(U32()); }
    uint64_t U64() {
        const uint64_t high = U32();
        return high << 32 | U32();
    }
    // A length field: four bytes, or eight in the large-document form.
    uint64_t Length(bool wide) { return wide ? U64() : U32(); }
    std::string Key() {
        const uint8_t* p = Take(4);
        return std::string(reinterpret_cast<const char*>(p), 4);
    }
    void Skip(uint64_t n) { Take(n); }
    // The next n bytes as a reader of their own, whose errors name `part`.
    ByteReader Sub(uint64_t n, const std::string& part) {
        if (n > Remaining())
            InputError(file_, part + ": length " + std::to_string(n) + " runs past the end of " +
                                  (part_.empty() ? "the file" : "the " + part_) + " (" + std::to_string(Remaining()) +
                                  " bytes remain)");
        return ByteReader(Take(n), size_t(n), file_, part);
    }
    [[noreturn]] void Fail(const std::string& problem) const {
        InputError(file_, part_.empty() ? problem : part_ + ": " + problem);
    }

private:
    const uint8_t* Take(uint64_t n) {
        if (n > Remaining())
            Fail("needs " + std::to_string(n) + " bytes at offset " + std::to_string(pos_) + ", but only " +
                 std::to_string(Remaining()) + " remain (truncated or corrupt)");
        const uint8_t* p = data_ + pos_;
        pos_ += size_t(n);
        return p;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    std::string file_, part_;
};

inline std::string Utf16Text(ByteReader& r, uint32_t count) {
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t u = r.U16();
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
            const uint32_t low = r.U16();
            ++i;
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
            AppendUtf8(out, 0xFFFD);
            AppendUtf8(out, low >= 0xD800 && low < 0xE000 ? 0xFFFD : low);
            continue;
        }
        AppendUtf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return out;
}

}  // namespace layerblend::documents
