// The layer records of a Photoshop document's layer information: each
// layer's rectangle, channels, blend key, opacity, flags, mask, name and
// the additional information the tool needs, and where each channel's
// data lies in the file.
#pragma once

#include <vector>

#include "psd/psd_bytes.h"
#include "psd/psd_document.h"

namespace layerblend::documents {

// Reads the layer count, the records and the channel data's extent from
// `info` (the layer information, without its length field); channel
// offsets count from the start of the file. `negative`:
// whether the count was stated negative (the stored picture then has a
// transparency channel).
std::vector<PsdRecord> ReadLayerRecords(ByteReader& info, const PsdHeader& header, bool& negative);

// Whether a block with this key has an eight-byte length in a PSB.
bool PsdWideBlock(const std::string& key);

}  // namespace layerblend::documents
