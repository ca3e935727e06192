/*
 * Computes three pictures pixel by pixel with integer arithmetic alone, so the same call gives the
 * same pixels. The backdrop takes a hue from the column through Hue and pulls it towards grey by
 * the row through Lerp. The source lays down its shapes in turn, later ones overwriting earlier
 * ones where they meet. The calls share no state.
 */
#include "sheet/sheet_pictures.h"

namespace layerblend::cli {
namespace {

constexpr int S = kSheetPictureSize;

// Needs t from 0 to range, which keeps the result between the two ends; the division rounds
// towards `from`.
uint8_t Lerp(int from, int to, int t, int range) { return uint8_t(from + (to - from) * t / range); }

// Fully saturated colour at hue h from 0 to 1535 (six sectors of 256).
Pixel32 Hue(int h) {
    const uint8_t f = uint8_t(h % 256), g = uint8_t(255 - f);
    switch (h / 256) {
        case 0: return {255, f, 0, 255};
        case 1: return {g, 255, 0, 255};
        case 2: return {0, 255, f, 255};
        case 3: return {0, g, 255, 255};
        case 4: return {f, 0, 255, 255};
        default: return {255, 0, g, 255};
    }
}

}  // namespace

Image BuiltInBackdrop() {
    Image image(S, S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            // Column 0 gives hue 0 and column 143 hue 1535, so the sweep starts and ends on red.
            Pixel32 p = Hue(x * 1535 / (S - 1));
            const int k = y * 255 / (S - 1);  // saturated at the top, grey at the bottom
            p.r = Lerp(p.r, 128, k, 255);
            p.g = Lerp(p.g, 128, k, 255);
            p.b = Lerp(p.b, 128, k, 255);
            // Rows 0 to 89 are opaque, 90 to 125 half transparent and 126 to 143 empty.
            p.a = y < S * 5 / 8 ? 255 : y < S * 7 / 8 ? 128 : 0;
            image.At(x, y) = p;
        }
    return image;
}

Image BuiltInSource() {
    Image image(S, S);
    const int cx = 86, cy = 56, radius = 40;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            Pixel32& p = image.At(x, y);
            if (x >= 8 && x < 28) {
                const uint8_t grey = uint8_t(y * 255 / (S - 1));
                p = {grey, grey, grey, 255};
            }
            const int dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy <= radius * radius) {
                const int t = y - (cy - radius);
                p = {Lerp(255, 40, t, 2 * radius), Lerp(220, 80, t, 2 * radius), Lerp(40, 255, t, 2 * radius), 255};
            }
            // Comes last, so it replaces the disc's lowest pixel at (86, 96).
            if (x >= 56 && x < 132 && y >= 96 && y < 140)
                p = {Lerp(230, 40, x - 56, 75), Lerp(40, 200, x - 56, 75), Lerp(160, 120, x - 56, 75), 128};
        }
    return image;
}

Image Checkerboard(int32_t width, int32_t height) {
    Image image(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = ((x / 8) + (y / 8)) % 2 ? 204 : 153;
            image.At(x, y) = {v, v, v, 255};
        }
    return image;
}

}  // namespace layerblend::cli
