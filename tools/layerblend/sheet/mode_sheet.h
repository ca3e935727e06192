// The contact sheet of every blend mode: a grid of 7 x 3 tiles, the
// backdrop and the source on their own, then the source composited onto
// the backdrop with each of the nineteen modes, each over a checkerboard
// and labelled with the mode's name.
#pragma once

#include <cstdint>

#include <layerblend/documents/records.h>

namespace layerblend::cli {

using namespace layerblend::documents;

constexpr int kSheetColumns = 7, kSheetRows = 3, kSheetGap = 8, kSheetLabel = 18;

// The sheet's size for tiles of the backdrop's size.
int64_t SheetWidth(int64_t tileWidth);
int64_t SheetHeight(int64_t tileHeight);

// The source's top-left corner lies at (x, y) of the backdrop, y down.
Image RenderModeSheet(const Image& backdrop, const Image& source, int64_t x, int64_t y, const Limits& limits,
                      RunTimes& times);

}  // namespace layerblend::cli
