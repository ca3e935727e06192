// A file's bytes read by ranges, from any thread at once: a file on disk
// read with pread, so that a document larger than memory is never read
// whole, or bytes already held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace layerblend::documents {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The size it had when opened.
    virtual uint64_t Size() const = 0;
    // Exactly `size` bytes from `offset` into `dest`. An input error naming
    // the file when they lie past its end or cannot be read (a read error,
    // a file that shrank since it was opened).
    virtual void Read(uint64_t offset, void* dest, size_t size) const = 0;
    // The whole content when it is held in memory, else null.
    virtual const uint8_t* Memory() const { return nullptr; }
    // How errors name the file.
    virtual const std::string& Name() const = 0;
};

// The bytes [offset, offset + length) of a source, handed out in order in
// blocks: what a decoder that pulls its input reads through.
class ByteRangeReader {
public:
    ByteRangeReader(const ByteSource& source, uint64_t offset, uint64_t length, size_t blockBytes = size_t(128) << 10);
    // The next bytes (at most a block; all that remain when the source is in
    // memory), none at the end. Valid until the next call.
    struct Block {
        const uint8_t* data = nullptr;
        size_t size = 0;
    };
    Block Next();
    uint64_t Remaining() const { return end_ - at_; }
    // What it holds besides the source.
    size_t HeldBytes() const { return buffer_.capacity(); }

private:
    const ByteSource& source_;
    uint64_t at_, end_;
    size_t blockBytes_;
    std::vector<uint8_t> buffer_;
};

// Opens a regular file, refusing one larger than maxBytes: an Error of kind
// NoInput when it cannot be opened, an input error when it is too large or
// not a regular file.
std::unique_ptr<ByteSource> OpenByteFile(const std::string& path, int64_t maxBytes);
// Bytes handed over in memory; `name` names them in errors.
std::unique_ptr<ByteSource> ByteSourceOf(std::vector<uint8_t> bytes, std::string name);

}  // namespace layerblend::documents
