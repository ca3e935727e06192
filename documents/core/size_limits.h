// The size checks of pictures that are never held whole: a layer, a mask or
// the image a flatten reads a run of rows at a time. (A picture held whole
// is checked by CheckPictureSize, records.h.)
#pragma once

#include <cstdint>
#include <string>

#include <layerblend/documents/records.h>

namespace layerblend::documents {

// Refuses a picture of w x h pixels read a run of rows at a time, naming it
// by `where`: an empty one, one with a side beyond the supported
// coordinates or a row longer than one library call takes, or one above
// limits.maxPixels (which bounds the time it takes).
void CheckStreamedSize(const std::string& where, int64_t w, int64_t h, const Limits& limits);

// n x perPixel + extra, or the largest int64_t when that overflows: the
// byte limits that follow from a pixel limit.
int64_t BytesFor(int64_t n, int64_t perPixel, int64_t extra);

}  // namespace layerblend::documents
