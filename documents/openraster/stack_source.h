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

class StackSource {
public:
    virtual ~StackSource() = default;
    // The bytes of the file `name` (a relative, '/'-separated name); an
    // input error naming the file when it is missing, unsafe, larger than
    // maxBytes or unreadable.
    virtual std::vector<uint8_t> Read(const std::string& name, int64_t maxBytes) = 0;
    // The first `headBytes` bytes of the file (all of it when shorter),
    // after the same checks as Read: a header can be read without reading,
    // or inflating, the whole file.
    virtual std::vector<uint8_t> ReadHead(const std::string& name, size_t headBytes, int64_t maxBytes) = 0;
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
