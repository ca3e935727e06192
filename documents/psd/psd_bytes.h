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

}  // namespace layerblend::documents
