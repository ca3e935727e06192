// Photoshop channel data decoded into rows of 8-bit samples from the top,
// read from the file by ranges: raw rows and RLE rows (PackBits behind a
// table of row byte counts) can be read anywhere, any rows from any
// thread; ZIP (zlib) and ZIP of row differences are one stream, inflated
// in order a run of rows at a time. Samples are 8 or 16 bits; 16-bit
// samples v become round(v x 255 / 65535) = (v x 255 + 32767) / 65535.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/byte_source.h"
#include "core/row_source.h"

namespace layerblend::documents {

struct ChannelForm {
    int64_t width = 0, height = 0;  // of the plane, in samples
    int depth = 8;                  // bits per sample: 8 or 16
    bool wide = false;              // the large-document form, whose RLE row counts are four bytes
};

// Where a channel's data lies: its compression field and its data.
struct ChannelData {
    const ByteSource* file = nullptr;
    uint64_t offset = 0, length = 0;
    std::string part;  // how errors name it: "layer 'sky' (record 2), channel 0"
};

// One layer channel (or mask), whose data must decode to exactly the
// plane's rows: an input error naming the file and the part otherwise,
// from here (the compression field, the RLE row counts) or from the read
// that meets the fault. The source must outlive it.
std::unique_ptr<RowSource> OpenChannelRows(const ChannelData& data, const ChannelForm& form);

// The stored picture's plane `plane`: the image data holds every plane of
// the image one after another with one compression, the RLE row counts of
// every row of every plane first; data past the planes is allowed (some
// writers pad the file). A ZIP plane is inflated from the stream's start.
std::unique_ptr<RowSource> OpenStoredPlaneRows(const ChannelData& data, const ChannelForm& form, int planes, int plane);

// round(v x 255 / 65535) for a 16-bit sample.
inline uint8_t SampleTo8Bits(uint32_t v) { return uint8_t((v * 255u + 32767u) / 65535u); }

}  // namespace layerblend::documents
