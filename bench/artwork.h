// Seeded pictures of the kinds of artwork a flattened document holds, for
// the benchmarks: the same kind, size and seed always give the same pixels.
// They stand in for what a painting program, a camera or a layout program
// makes, so that a codec tuned on one benchmark's own layers is also
// measured on content unlike them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <layerblend/documents/records.h>

namespace layerblend::bench {

enum class ArtworkKind {
    Photographic,  // opaque: smooth detail at every scale under sensor grain
    Painted,       // soft overlapping brush strokes with grain, on transparent pixels
    FlatGraphics,  // opaque: flat fills, anti-aliased shapes, lines and text
    Texture,       // opaque: a small grainy tile repeated, shifted from row to row
    Sprites,       // pixel-art sprites from a small palette, scaled up, on transparent pixels
    Noise,         // uniform random bytes in every channel
};

struct ArtworkInfo {
    ArtworkKind kind;
    const char* name;
};
extern const std::vector<ArtworkInfo> kArtworkKinds;

documents::Image MakeArtwork(ArtworkKind kind, int32_t width, int32_t height, uint32_t seed);

}  // namespace layerblend::bench
