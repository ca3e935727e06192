// A 5 x 7 pixel font of capital letters, digits and a little punctuation,
// for the labels of the mode sheet.
#pragma once

#include <string>

#include <layerblend/documents/records.h>

namespace layerblend::cli {

using namespace layerblend::documents;

constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

// The width in pixels of `text` drawn at `scale`.
int TextWidth(const std::string& text, int scale);
// Draws `text` with its top-left corner at (x, y), each font pixel a
// scale x scale square of `colour`; lower case is drawn as upper case, and
// characters the font lacks as a blank. Pixels outside the image are cut off.
void DrawText(Image& image, int x, int y, const std::string& text, int scale, Pixel32 colour);

}  // namespace layerblend::cli
