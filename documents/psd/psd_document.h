// A Photoshop document (PSD, or PSB, its large-document form) as the tool
// reads it: the header and the layer records with where each channel's
// data lies in the file. Only the header and the records are read when a
// document is opened; the file is kept open and the pixels of a layer are
// read by ranges and decoded on request (psd_pixels.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <layerblend/documents/records.h>

#include "core/byte_source.h"
#include "core/stack.h"

namespace layerblend::documents {

// The most channels a document, or one of its layers, can have.
constexpr int kPsdMaxChannels = 56;

struct PsdHeader {
    int version = 1;  // 1 PSD, 2 PSB
    int channels = 0;
    int64_t width = 0, height = 0;
    int depth = 0;  // bits per channel
    int mode = 0;   // colour mode: 1 Grayscale, 3 RGB
    bool Wide() const { return version == 2; }
    // The colours of a pixel: 1 for Grayscale, 3 for RGB.
    int ColourChannels() const { return mode == 1 ? 1 : 3; }
    // What the flatten draws: RGB or Grayscale at 8 or 16 bits.
    bool Drawable() const { return (mode == 1 || mode == 3) && (depth == 8 || depth == 16); }
    // "RGB", "CMYK", "colour mode 12": for messages and listings.
    std::string ModeName() const;
    // "colour mode CMYK at 8 bits per channel"
    std::string Describe() const;
    // The largest side of the image, or of any layer, in either form.
    int64_t MaxSide() const { return Wide() ? 300000 : 30000; }
    const char* FormName() const { return Wide() ? "PSB" : "PSD"; }
};

// top, left, bottom, right, in the image's coordinates (y pointing down).
struct PsdRect {
    int64_t top = 0, left = 0, bottom = 0, right = 0;
    int64_t Width() const { return right - left; }
    int64_t Height() const { return bottom - top; }
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
};

struct PsdChannel {
    int id = 0;           // -1 transparency, 0-2 red green blue, -2 user mask, -3 user mask beside a vector mask
    uint64_t offset = 0;  // in the file, at the channel's compression field
    uint64_t length = 0;  // the compression field and the data
};

struct PsdMask {
    bool present = false;  // the record holds mask data
    PsdRect rect;
    uint8_t defaultColour = 0;  // the mask's value outside its rectangle
    bool disabled = false;
    bool adjusted = false;      // a density below full or a feather
};

// Section-divider types of the `lsct` record.
enum PsdSection : int { kPsdLayer = 0, kPsdOpenFolder = 1, kPsdClosedFolder = 2, kPsdDivider = 3 };

struct PsdRecord {
    int index = 0;  // in the file's order, bottom first, from 0
    PsdRect rect;
    std::vector<PsdChannel> channels;
    std::string key;  // blend key; a group's is its divider's when that gives one
    uint8_t opacity = 255;
    uint8_t fill = 255;        // fill opacity ('iOpa')
    uint8_t clipping = 0;
    uint8_t flags = 0;
    bool clipAsGroup = true;   // 'clbl': the layers clipped to this one blend as a group
    std::string name;  // UTF-8
    PsdMask mask, realMask;  // realMask: the user mask when a vector mask holds the first
    int section = kPsdLayer;
    NodeKind kind = NodeKind::Layer;  // a layer's: pixels, a solid fill, an invert, another adjustment
    // A solid fill's colour ('SoCo'), when it could be read; else why not.
    std::optional<Pixel32> fillColour;
    std::string fillError;
    std::vector<Feature> features;  // what the tool cannot draw

    bool Hidden() const { return flags & 2; }
    // How messages name it: "layer 'sky' (record 1)".
    std::string Label() const;
};

// The picture the writing program stored after the layers (the image
// data section): every channel of the image, one compression for all.
struct PsdStoredPicture {
    bool present = false;
    uint64_t offset = 0;    // in the file, at the compression field
    uint64_t length = 0;    // the compression field and the data, to the end of the file
    int compression = 0;
    bool hasAlpha = false;  // the first channel past the colours is its transparency
};

struct PsdDocument {
    std::string path;  // for messages
    std::shared_ptr<const ByteSource> file;
    PsdHeader header;
    std::vector<PsdRecord> records;
    PsdStoredPicture stored;
};

// Whether a layer record stores pixels of its own (a solid fill may not).
bool HoldsPixels(const PsdRecord& rec);

// The user mask that applies to a record and its channel: with a vector
// mask present, the user mask's values come after the vector mask's and
// its pixels in channel -3. None without a mask channel (the mask data of
// a vector mask alone).
const PsdMask* UserMask(const PsdRecord& rec, const PsdChannel*& channel);

// Whether the file's content is a Photoshop document ("8BPS"), whatever
// its name; false when it cannot be read (the caller reports that).
bool LooksLikePsd(const std::string& path);

// The largest document file read: its layers' raw channels at the pixel limit.
int64_t MaxPsdFileBytes(const Limits& limits);

// Reads the header and the layer records of `file`, in any colour mode and
// depth (the flatten draws only those of PsdHeader::Drawable). An input
// error naming the file for anything malformed or hostile.
PsdDocument ParsePsd(std::shared_ptr<const ByteSource> file);
PsdDocument ReadPsd(const std::string& path, const Limits& limits);

}  // namespace layerblend::documents
