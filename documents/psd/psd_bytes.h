// Bounded big-endian reading of a Photoshop document, from memory or from
// a file read by ranges. Every read is checked against the end of the span
// it reads from, so that a length or count in the file can never lead a
// read past the section that holds it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_source.h"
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

// A window of a file read by ranges, shared by a reader and its parts:
// what the reader asks for is read in blocks and kept until it asks for
// bytes outside them.
class ByteWindow {
public:
    explicit ByteWindow(const ByteSource& source) : source_(source) {}
    // n bytes at `at`, which the caller has checked lie within the file.
    const uint8_t* Get(uint64_t at, size_t n) {
        if (at >= start_ && at - start_ + n <= bytes_.size()) return bytes_.data() + (at - start_);
        const size_t block = size_t(std::min<uint64_t>(std::max<size_t>(n, kBlockBytes), source_.Size() - at));
        bytes_.resize(block);
        source_.Read(at, bytes_.data(), block);
        start_ = at;
        return bytes_.data();
    }

private:
    static constexpr size_t kBlockBytes = size_t(64) << 10;
    const ByteSource& source_;
    uint64_t start_ = 0;
    std::vector<uint8_t> bytes_;
};

class ByteReader {
public:
    // Over bytes in memory. `file` names the file and `part` the part of it
    // being read, for errors.
    ByteReader(const uint8_t* data, size_t size, std::string file, std::string part = "")
        : memory_(data), end_(size), file_(std::move(file)), part_(std::move(part)) {}
    // Over a whole file: one in memory is read in place; one on disk by
    // ranges, only what is read fetched and only the latest block held.
    explicit ByteReader(const ByteSource& source, std::string part = "")
        : memory_(source.Memory()), end_(source.Size()), file_(source.Name()), part_(std::move(part)) {
        if (!memory_) window_ = std::make_shared<ByteWindow>(source);
    }

    // Where the reader is within its own bytes, and within the file.
    size_t Offset() const { return size_t(pos_ - begin_); }
    uint64_t Position() const { return pos_; }
    size_t Remaining() const { return size_t(end_ - pos_); }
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
    // The next n bytes, valid until the next read from this reader or any
    // reader sharing its file.
    const uint8_t* Bytes(uint64_t n) { return Take(n); }
    // The next byte, without moving past it (there must be one).
    uint8_t Peek() {
        const uint8_t b = U8();
        --pos_;
        return b;
    }
    // Moves on without reading the bytes.
    void Skip(uint64_t n) {
        Check(n);
        pos_ += n;
    }
    // The next n bytes as a reader of their own, whose errors name `part`.
    ByteReader Sub(uint64_t n, const std::string& part) {
        if (n > Remaining())
            InputError(file_, part + ": length " + std::to_string(n) + " runs past the end of " +
                                  (part_.empty() ? "the file" : "the " + part_) + " (" + std::to_string(Remaining()) +
                                  " bytes remain)");
        ByteReader sub(*this);
        sub.begin_ = sub.pos_ = pos_;
        sub.end_ = pos_ + n;
        sub.part_ = part;
        pos_ += n;
        return sub;
    }
    [[noreturn]] void Fail(const std::string& problem) const {
        InputError(file_, part_.empty() ? problem : part_ + ": " + problem);
    }

private:
    void Check(uint64_t n) const {
        if (n > Remaining())
            Fail("needs " + std::to_string(n) + " bytes at offset " + std::to_string(Offset()) + ", but only " +
                 std::to_string(Remaining()) + " remain (truncated or corrupt)");
    }
    const uint8_t* Take(uint64_t n) {
        Check(n);
        const uint8_t* p = memory_ ? memory_ + pos_ : window_->Get(pos_, size_t(n));
        pos_ += n;
        return p;
    }

    const uint8_t* memory_ = nullptr;     // in memory: positions count from here
    std::shared_ptr<ByteWindow> window_;  // else the file's bytes, by ranges
    uint64_t begin_ = 0, pos_ = 0, end_ = 0;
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
