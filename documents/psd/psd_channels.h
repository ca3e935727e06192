// Photoshop channel data decoded into planes of 8-bit samples, rows from
// the top: raw, RLE (PackBits rows behind a table of row byte counts), ZIP
// (zlib) or ZIP of row differences, at 8 or 16 bits per sample. 16-bit
// samples v become round(v x 255 / 65535) = (v x 255 + 32767) / 65535.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace layerblend::documents {

struct ChannelForm {
    int64_t width = 0, height = 0;  // of the plane, in samples
    int depth = 8;                  // bits per sample: 8 or 16
    bool wide = false;              // the large-document form, whose RLE row counts are four bytes
};

// `data` holds one layer channel's compression field and its data,
// exactly. An input error naming `file` and `part` (the layer and channel)
// when the data does not decode to exactly the plane's size. The caller
// has checked the size against its limits.
std::vector<uint8_t> DecodeChannel(const uint8_t* data, size_t size, const ChannelForm& form, const std::string& file,
                                   const std::string& part);

// The first `wanted` of the `planes` planes of the stored picture, which
// `data` holds from its compression field to the end of the file: one
// compression for all planes, RLE row counts for every row of every plane
// first. Data past the planes is allowed (some writers pad the file).
std::vector<std::vector<uint8_t>> DecodeStoredPlanes(const uint8_t* data, size_t size, const ChannelForm& form,
                                                     int planes, int wanted, const std::string& file);

// round(v x 255 / 65535) for a 16-bit sample.
inline uint8_t SampleTo8Bits(uint32_t v) { return uint8_t((v * 255u + 32767u) / 65535u); }

}  // namespace layerblend::documents
