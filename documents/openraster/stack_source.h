// Where a layered picture's files come from: an OpenRaster file (a zip
// holding stack.xml and the layer PNGs) or a directory holding the same.
// Every name is checked so that nothing outside the archive or the
// directory can be reached. Both kinds may be read from several threads at
// once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace layerblend::documents {

// One file of the stack, read from its start in order, as a decoder pulls
// it: a layer's PNG need not be held whole to be decoded.
class StackStream {
public:
    virtual ~StackStream() = default;
    // Up to `size` more bytes to `dest`, fewer only at the end, 0 after it.
    // An input error naming the file when it cannot be read, or when it
    // ends before or after the size its header or directory states.
    virtual size_t Read(uint8_t* dest, size_t size) = 0;
    // The size it states.
    virtual uint64_t Size() const = 0;
};

class StackSource {
public:
    virtual ~StackSource() = default;
    // The file `name` opened for reading in order, after the same checks
    // as Read (missing, unsafe, larger than maxBytes). Several streams may
    // be open and read at once, from different threads.
    virtual std::unique_ptr<StackStream> Open(const std::string& name, int64_t maxBytes) = 0;
    // The bytes of the file `name` (a relative, '/'-separated name); an
    // input error naming the file when it is missing, unsafe, larger than
    // maxBytes or unreadable.
    std::vector<uint8_t> Read(const std::string& name, int64_t maxBytes);
    // The first `headBytes` bytes of the file (all of it when shorter),
    // after the same checks as Read: a header can be read without reading,
    // or inflating, the whole file.
    std::vector<uint8_t> ReadHead(const std::string& name, size_t headBytes, int64_t maxBytes);
    // "garden.ora:data/sky.png" or "stack/data/sky.png": how errors name a file.
    virtual std::string Describe(const std::string& name) const = 0;
};

// Opens `path` as a directory or an OpenRaster zip: an Error of kind
// NoInput when it cannot be opened at all, an input error when it is not a
// zip.
std::unique_ptr<StackSource> OpenStackSource(const std::string& path);
// An OpenRaster zip held in memory; `name` names it in errors.
std::unique_ptr<StackSource> OpenStackSourceBytes(std::vector<uint8_t> bytes, const std::string& name);

// The normal form of a file name from stack.xml ("./data//a.png" gives
// "data/a.png"); an input error for an absolute name, a ".." step, a
// backslash or a drive letter.
std::string SafeRelativeName(const std::string& where, const std::string& name);

}  // namespace layerblend::documents
