// The mode sheet's built-in backdrop and source, drawn in code.
//
// The backdrop is a hue sweep from left to right that greys towards the
// bottom, opaque in its upper part, half transparent below and fully
// transparent in a band at the bottom. The source, on a transparent
// ground, holds an opaque grey ramp, an opaque disc with a warm-to-cool
// gradient and a half-transparent square across the backdrop's lower bands,
// so that every mode shows its effect on light, dark, saturated, grey,
// half-transparent and empty pixels.
#pragma once

#include <layerblend/documents/records.h>

namespace layerblend::cli {

using namespace layerblend::documents;

constexpr int kSheetPictureSize = 144;

Image BuiltInBackdrop();
Image BuiltInSource();
// A light grey checkerboard that shows through transparent pixels.
Image Checkerboard(int32_t width, int32_t height);

}  // namespace layerblend::cli
