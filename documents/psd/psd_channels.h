// One channel of a Photoshop layer decoded into a plane of width x height
// bytes, rows from the top: raw, RLE (PackBits rows behind a table of row
// byte counts), ZIP (zlib) or ZIP of row differences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace layerblend::documents {

// `data` holds the channel's compression field and its data, exactly.
// `wide`: the large-document form, whose RLE row counts are four bytes.
// An input error naming `file` and `part` (the layer and channel) when the data does not decode to exactly
// the plane's size. The caller has checked the size against its limits.
std::vector<uint8_t> DecodeChannel(const uint8_t* data, size_t size, int64_t width, int64_t height, bool wide,
                                   const std::string& file, const std::string& part);

}  // namespace layerblend::documents
