/*
 * Draws the backdrop, the source and one blend of the two per entry of kBlendOps as a grid of
 * labelled tiles. Each tile is composited at the backdrop's size, laid over a checkerboard so that
 * transparency shows, copied into the sheet and labelled underneath. The whole run is timed as
 * compositing, labels included.
 */
#include "sheet/mode_sheet.h"

#include <cstring>
#include <string>

#include <layerblend/documents/blend_ops.h>
#include <layerblend/documents/composite.h>

#include "sheet/bitmap_font.h"
#include "sheet/sheet_pictures.h"

namespace layerblend::cli {
namespace {

const Pixel32 kGround = {40, 40, 44, 255};
const Pixel32 kInk = {235, 235, 235, 255};

// Copies row by row because the sheet's rows are longer than the tile's. The tile must lie wholly
// inside the sheet, as nothing is clipped here.
void Place(Image& sheet, const Image& tile, int32_t left, int32_t top) {
    for (int32_t r = 0; r < tile.height; ++r)
        std::memcpy(&sheet.At(left, top + r), &tile.At(0, r), size_t(tile.width) * sizeof(Pixel32));
}

}  // namespace

// One gap comes before the first tile and one after each tile, so n columns have n + 1 gaps.
int64_t SheetWidth(int64_t tileWidth) { return kSheetGap + kSheetColumns * (tileWidth + kSheetGap); }
int64_t SheetHeight(int64_t tileHeight) { return kSheetGap + kSheetRows * (tileHeight + kSheetLabel + kSheetGap); }

Image RenderModeSheet(const Image& backdrop, const Image& source, int64_t x, int64_t y, const Limits& limits,
                      RunTimes& times) {
    Stopwatch t(times.composite);
    const int32_t w = backdrop.width, h = backdrop.height;
    const int64_t sheetWidth = SheetWidth(w), sheetHeight = SheetHeight(h);
    // Checked in 64 bits, before the sizes are narrowed to int32_t and the sheet is allocated.
    CheckPictureSize("mode sheet", sheetWidth, sheetHeight, limits);
    Image sheet{int32_t(sheetWidth), int32_t(sheetHeight)};
    for (Pixel32& p : sheet.pixels) p = kGround;

    const Region region{0, 0, w, h};
    const Image checker = Checkerboard(w, h);
    struct Tile {
        std::string label;
        std::vector<PlacedLayer> layers;
    };
    // The grid, kSheetColumns by kSheetRows, must have room for these two tiles and one for each
    // blend mode.
    std::vector<Tile> tiles = {{"BACKDROP", {{&backdrop, 0, 0, LAYERBLEND_Normal}}},
                               {"SOURCE", {{&source, x, y, LAYERBLEND_Normal}}}};
    for (const BlendOp& op : kBlendOps)
        tiles.push_back({op.label, {{&backdrop, 0, 0, LAYERBLEND_Normal}, {&source, x, y, op.mode}}});

    for (size_t i = 0; i < tiles.size(); ++i) {
        const Image blended = CompositeUpright(region, tiles[i].layers, limits);
        const Image shown = CompositeUpright(region, {{&checker, 0, 0, LAYERBLEND_Normal}, {&blended, 0, 0, LAYERBLEND_Normal}}, limits);
        // Tiles fill the grid row by row: the remainder picks the column and the quotient the row,
        // so tile number kSheetColumns starts the second row.
        const int32_t left = int32_t(kSheetGap + int64_t(i % kSheetColumns) * (w + kSheetGap));
        const int32_t top = int32_t(kSheetGap + int64_t(i / kSheetColumns) * (h + kSheetLabel + kSheetGap));
        Place(sheet, shown, left, top);
        // Labels are drawn at double size when that fits the tile's width, otherwise at single
        // size. One still too wide gets a negative offset and sticks out about equally on both
        // sides.
        const int scale = TextWidth(tiles[i].label, 2) <= w ? 2 : 1;
        const int textLeft = left + (w - TextWidth(tiles[i].label, scale)) / 2;
        const int textTop = top + h + (kSheetLabel - kGlyphHeight * scale) / 2;
        DrawText(sheet, textLeft, textTop, tiles[i].label, scale, kInk);
    }
    return sheet;
}

}  // namespace layerblend::cli
