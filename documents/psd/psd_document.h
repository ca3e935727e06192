// A Photoshop document (PSD, or PSB, its large-document form) as the tool
// reads it: the header and the layer records with where each channel's
// data lies in the file. Nothing is decoded when a document is read; the
// pixels of one layer are decoded on request (psd_pixels.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <layerblend/documents/records.h>


namespace layerblend::documents {

// The most channels a document, or one of its layers, can have.
constexpr int kPsdMaxChannels = 56;

struct PsdHeader {
    int version = 1;  // 1 PSD, 2 PSB
    int channels = 0;
    int64_t width = 0, height = 0;
    int depth = 0;  // bits per channel
    int mode = 0;   // colour mode: 3 is RGB
    bool Wide() const { return version == 2; }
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
    size_t offset = 0;    // in the file, at the channel's compression field
    uint64_t length = 0;  // the compression field and the data
};

struct PsdMask {
    bool present = false;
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
    uint8_t clipping = 0;
    uint8_t flags = 0;
    std::string name;  // UTF-8
    PsdMask mask, realMask;  // realMask: the user mask when a vector mask holds the first
    int section = kPsdLayer;
    bool adjustment = false;  // holds an adjustment and no pixels of its own
    std::vector<std::string> features;  // what the tool cannot draw ("clipping mask")

    bool Hidden() const { return flags & 2; }
    // How messages name it: "layer 'sky' (record 1)".
    std::string Label() const;
};

struct PsdDocument {
    std::string path;  // for messages
    std::vector<uint8_t> bytes;
    PsdHeader header;
    std::vector<PsdRecord> records;
};

// Whether the file's content is a Photoshop document ("8BPS"), whatever
// its name; false when it cannot be read (the caller reports that).
bool LooksLikePsd(const std::string& path);

// The largest document file read: its layers' raw channels at the pixel limit.
int64_t MaxPsdFileBytes(const Limits& limits);

// Reads the header and the layer records of `bytes`. An input error naming
// `path` for anything malformed, hostile or unsupported (a colour mode or
// depth other than RGB at 8 bits).
PsdDocument ParsePsd(std::string path, std::vector<uint8_t> bytes);
PsdDocument ReadPsd(const std::string& path, const Limits& limits);

}  // namespace layerblend::documents
