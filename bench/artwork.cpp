/*
 * Draws six kinds of synthetic picture, each from one random generator that MakeArtwork seeds and
 * hands by reference to the painter for the kind. Noise fields, shapes and grain all draw from
 * that generator in turn, so the order and number of draws are part of the result: one extra draw
 * can change whatever is painted after it. The photographic and texture painters build on Fractal,
 * which sums layers of ValueNoise; the others paint strokes, shapes or bytes directly. Float
 * colours become bytes through ClampByte or Blend.
 */
#include "artwork.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace layerblend::bench {
namespace {

using documents::Image;

// Rounds to the nearest byte: 99.6 becomes 100. The ends are cut before the conversion, because
// contrast and grain push values outside 0 to 255.
uint8_t ClampByte(float v) { return uint8_t(v <= 0.0f ? 0 : v >= 255.0f ? 255 : int(v + 0.5f)); }

// Smooth random values on a lattice of `cell` pixels, bilinear between the
// lattice points with a smoothstep: one octave of value noise, in [0, 1).
class ValueNoise {
public:
    // The two extra columns and rows give every pixel a right and a lower neighbour: with width
    // 512 and cell 4, x = 511 lies in column 127 and reads 128, and there are 130 columns.
    ValueNoise(std::mt19937& rng, int32_t width, int32_t height, int32_t cell)
        : cell_(cell), columns_(width / cell + 2), values_(size_t(columns_) * size_t(height / cell + 2)) {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (float& v : values_) v = unit(rng);
    }
    float At(int32_t x, int32_t y) const {
        const int32_t cx = x / cell_, cy = y / cell_;
        // With a cell of 8 and x = 10 the fraction is 2 / 8 = 0.25, which the smoothing turns into
        // 0.156.
        const float fx = Smooth(float(x % cell_) / float(cell_)), fy = Smooth(float(y % cell_) / float(cell_));
        const float* row = &values_[size_t(cy) * size_t(columns_) + size_t(cx)];
        const float top = row[0] + (row[1] - row[0]) * fx;
        const float bottom = row[columns_] + (row[columns_ + 1] - row[columns_]) * fx;
        return top + (bottom - top) * fy;
    }

private:
    // The slope is zero at 0 and at 1, so neighbouring cells meet without a crease along the
    // lattice lines.
    static float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }
    // The order of declaration matters: columns_ must be set before values_, whose size is
    // computed from it.
    int32_t cell_, columns_;
    std::vector<float> values_;
};

// Octaves from `largest` pixels down to 4, each 0.55 of the one above: the
// falling spectrum of natural scenes.
class Fractal {
public:
    // `largest` must be at least 4, or there is no octave and no total to divide by. From 32 the
    // cells are 32, 16, 8 and 4 with weights 1, 0.55, 0.3025 and 0.166, about 2.02 in total.
    Fractal(std::mt19937& rng, int32_t width, int32_t height, int32_t largest) {
        float amplitude = 1.0f;
        for (int32_t cell = largest; cell >= 4; cell /= 2, amplitude *= 0.55f) {
            octaves_.emplace_back(rng, width, height, cell);
            amplitudes_.push_back(amplitude);
            total_ += amplitude;
        }
    }
    float At(int32_t x, int32_t y) const {  // about [0, 1], mostly near 0.5
        float v = 0;
        for (size_t o = 0; o < octaves_.size(); ++o) v += amplitudes_[o] * octaves_[o].At(x, y);
        return v / total_;
    }

private:
    std::vector<ValueNoise> octaves_;
    std::vector<float> amplitudes_;
    float total_ = 0;
};

// About normal with standard deviation `sigma`: the sum of three uniforms.
float Grain(std::mt19937& rng, float sigma) {
    // Scales a 32-bit draw to the range 0 to 2. Such a uniform has variance 1/3, so three of them
    // have variance 1 around a mean of 3, and the result stays within 3 sigma.
    constexpr float kScale = 2.0f / 4294967296.0f;
    const float s = float(rng()) * kScale + float(rng()) * kScale + float(rng()) * kScale - 3.0f;
    return s * sigma;
}

Image Photographic(int32_t w, int32_t h, std::mt19937& rng) {
    const Fractal light(rng, w, h, 512), warm(rng, w, h, 256), green(rng, w, h, 256);
    Image image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Contrast stretched around the middle grey; colour from two slow fields.
            const float l = (light.At(x, y) - 0.5f) * 1.8f + 0.5f;
            // The warm field moves red and blue in opposite directions by up to 0.3; the other
            // field moves green alone by up to 0.2.
            const float t = (warm.At(x, y) - 0.5f) * 0.6f, g = (green.At(x, y) - 0.5f) * 0.4f;
            // The shared and the separate part add as variances: blue gets a deviation of 2.5, the
            // root of 1.5 squared plus 2 squared.
            const float shared = Grain(rng, 1.5f);  // sensor noise, partly common to the channels
            Pixel32& p = image.At(x, y);
            p.r = ClampByte(255.0f * (l + t) + shared + Grain(rng, 1.5f));
            p.g = ClampByte(255.0f * (l + g) + shared + Grain(rng, 1.2f));
            p.b = ClampByte(255.0f * (l - t) + shared + Grain(rng, 2.0f));
            p.a = 255;
        }
    return image;
}

// Each stroke is a chain of round, soft stamps along a wandering path, laid over the strokes
// before it.
Image Painted(int32_t w, int32_t h, std::mt19937& rng) {
    // Premultiplied floats while painting, straight bytes at the end.
    std::vector<float> paint(size_t(w) * size_t(h) * 4, 0.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // At least 8 strokes; 4096 x 4096 pixels give 119. The product is taken in 64 bits so that a
    // large picture does not overflow int.
    const int strokes = std::max(8, int(int64_t(w) * h / 140000));
    for (int s = 0; s < strokes; ++s) {
        float x = unit(rng) * float(w), y = unit(rng) * float(h);
        float angle = unit(rng) * 6.2832f;
        // The product of two uniforms averages a quarter, so thin strokes are more common than
        // broad ones: the radius runs from 12 to 122 and averages about 40.
        const float radius = 12.0f + unit(rng) * unit(rng) * 110.0f;
        const float length = 150.0f + unit(rng) * 1300.0f;
        const float flow = 0.15f + unit(rng) * 0.5f;
        const float hardness = 0.5f + unit(rng) * 2.5f;
        float colour[3] = {unit(rng), unit(rng), unit(rng)};
        // Stamps lie a third of a radius apart, so about six of them overlap at a point on the
        // path and the stroke looks continuous.
        for (float done = 0; done < length; done += radius / 3.0f) {
            angle += (unit(rng) - 0.5f) * 0.25f;
            x += std::cos(angle) * radius / 3.0f;
            y += std::sin(angle) * radius / 3.0f;
            for (float& c : colour) c = std::clamp(c + (unit(rng) - 0.5f) * 0.03f, 0.0f, 1.0f);
            // A stroke may wander off the picture; the clipped range is then empty and the stamp
            // paints nothing.
            const int32_t x0 = std::max(0, int32_t(x - radius)), x1 = std::min(w, int32_t(x + radius) + 1);
            const int32_t y0 = std::max(0, int32_t(y - radius)), y1 = std::min(h, int32_t(y + radius) + 1);
            for (int32_t py = y0; py < y1; ++py)
                for (int32_t px = x0; px < x1; ++px) {
                    const float dx = (float(px) - x) / radius, dy = (float(py) - y) / radius;
                    const float d2 = dx * dx + dy * dy;
                    if (d2 >= 1.0f) continue;
                    // Densest in the centre, where it equals `flow`, and zero at the rim. A larger
                    // exponent makes the stamp fall off sooner.
                    const float a = flow * std::pow(1.0f - d2, hardness);
                    float* p = &paint[(size_t(py) * size_t(w) + size_t(px)) * 4];
                    // Source over destination in premultiplied form: two stamps with a = 0.5 on
                    // empty paint give alpha 0.5, then 0.75.
                    for (int c = 0; c < 3; ++c) p[c] = p[c] * (1.0f - a) + colour[c] * a;
                    p[3] = p[3] * (1.0f - a) + a;
                }
        }
    }
    Image image(w, h);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const float* p = &paint[i * 4];
        // Paint too thin to round to one step of alpha is dropped, which also keeps p[3] from
        // being zero in the divisions below.
        const uint8_t alpha = ClampByte(p[3] * 255.0f);
        if (alpha == 0) continue;  // transparent pixels keep no colour
        Pixel32& q = image.pixels[i];
        const float grain = Grain(rng, 2.0f);  // the canvas under the paint
        q.r = ClampByte(p[0] / p[3] * 255.0f + grain);
        q.g = ClampByte(p[1] / p[3] * 255.0f + grain);
        q.b = ClampByte(p[2] / p[3] * 255.0f + grain);
        q.a = alpha;
    }
    return image;
}

// Coverage of a pixel by a shape whose edge lies at signed distance d
// (negative inside), anti-aliased over one pixel.
float Coverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

// Moves p towards c by a, which must lie in [0, 1]: from 100 to 200 with a = 0.25 gives 125. Alpha
// stays as it is, so the target should already be opaque.
void Blend(Pixel32& p, const Pixel32& c, float a) {
    p.r = uint8_t(float(p.r) + (float(c.r) - float(p.r)) * a + 0.5f);
    p.g = uint8_t(float(p.g) + (float(c.g) - float(p.g)) * a + 0.5f);
    p.b = uint8_t(float(p.b) + (float(c.b) - float(p.b)) * a + 0.5f);
}

// Later shapes cover earlier ones and the text goes on top. Both sides must be at least 1, since
// positions are drawn from 0 to w - 1 and h - 1.
Image FlatGraphics(int32_t w, int32_t h, std::mt19937& rng) {
    std::uniform_int_distribution<int32_t> xs(0, w - 1), ys(0, h - 1);
    std::vector<Pixel32> palette;
    for (int i = 0; i < 12; ++i) palette.push_back(Pixel32{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255});
    auto colour = [&] { return palette[rng() % palette.size()]; };
    Image image(w, h);
    for (Pixel32& p : image.pixels) p = Pixel32{246, 244, 238, 255};
    const int shapes = std::max(4, int(int64_t(w) * h / 60000));
    for (int s = 0; s < shapes; ++s) {
        const Pixel32 c = colour();
        const int32_t cx = xs(rng), cy = ys(rng), size = 8 + int32_t(rng() % 260);
        const int32_t x0 = std::max(0, cx - size), x1 = std::min(w, cx + size);
        const int32_t y0 = std::max(0, cy - size), y1 = std::min(h, cy + size);
        switch (rng() % 4) {
        case 0:  // a flat rectangle
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x) image.At(x, y) = c;
            break;
        case 1:  // a disc with a soft edge
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x) {
                    const float d = std::hypot(float(x - cx), float(y - cy)) - float(size);
                    if (d < 1.0f) Blend(image.At(x, y), c, Coverage(d));
                }
            break;
        case 2: {  // a thick line from corner to corner of the box
            const float dx = float(x1 - x0), dy = float(y1 - y0), len = std::max(1.0f, std::hypot(dx, dy));
            const float half = 1.0f + float(rng() % 6);
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x) {
                    // The cross product over the length is the distance from the line: in a box of
                    // 30 x 40, len is 50 and the corner at (30, 0) is 30 * 40 / 50 = 24 pixels
                    // away. Taking off half the thickness puts zero at the line's edge.
                    const float d = std::abs((float(x - x0) * dy - float(y - y0) * dx) / len) - half;
                    if (d < 1.0f) Blend(image.At(x, y), c, Coverage(d));
                }
            break;
        }
        default: {  // a gradient panel
            const Pixel32 to = colour();
            for (int32_t y = y0; y < y1; ++y) {
                // Runs from 0 in the first row to 1 in the last. The divisor is at least 1, so a
                // panel of one row keeps the first colour.
                const float t = float(y - y0) / float(std::max(1, y1 - y0 - 1));
                for (int32_t x = x0; x < x1; ++x) {
                    Pixel32& p = image.At(x, y);
                    p = c;
                    Blend(p, to, t);
                }
            }
        }
        }
    }
    // Lines of text: 5 x 7 glyphs from a small set, 2 pixels per dot.
    std::vector<uint64_t> glyphs(40);
    // Each dot is set with probability 0.4. The bit is widened before the shift because positions
    // go up to 34.
    for (uint64_t& g : glyphs)
        for (int bit = 0; bit < 35; ++bit) g |= uint64_t(rng() % 10 < 4) << bit;
    const int blocks = std::max(2, int(int64_t(w) * h / 1000000));
    for (int b = 0; b < blocks; ++b) {
        const Pixel32 ink = palette[rng() % 3];
        const int32_t left = xs(rng), top = ys(rng), columns = 20 + int32_t(rng() % 60), lines = 5 + int32_t(rng() % 30);
        for (int32_t line = 0; line < lines; ++line)
            for (int32_t k = 0; k < columns; ++k) {
                if (rng() % 7 == 0) continue;  // a space
                const uint64_t g = glyphs[rng() % glyphs.size()];
                for (int bit = 0; bit < 35; ++bit) {
                    if (!(g >> bit & 1)) continue;
                    for (int32_t sy = 0; sy < 2; ++sy)
                        for (int32_t sx = 0; sx < 2; ++sx) {
                            // Bit 7 is column 2 of row 1, so 4 pixels right and 2 down. A glyph
                            // fills 10 x 14 pixels of its 12 x 18 cell. left and top are not
                            // negative, so only the far edges are tested.
                            const int32_t x = left + k * 12 + (bit % 5) * 2 + sx, y = top + line * 18 + (bit / 5) * 2 + sy;
                            if (x < w && y < h) image.At(x, y) = ink;
                        }
                }
            }
    }
    return image;
}

// The tile keeps its own grain, so fine detail recurs every 192 pixels, while the slow light over
// it differs from copy to copy.
Image Texture(int32_t w, int32_t h, std::mt19937& rng) {
    constexpr int32_t kTile = 192;
    const Fractal weave(rng, kTile, kTile, 32);
    std::vector<float> tile(size_t(kTile) * kTile);
    for (int32_t y = 0; y < kTile; ++y)
        for (int32_t x = 0; x < kTile; ++x) tile[size_t(y) * kTile + size_t(x)] = weave.At(x, y) * 120.0f + Grain(rng, 6.0f);
    const Fractal light(rng, w, h, 1024);
    Image image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float v = tile[size_t(y % kTile) * kTile + size_t(x % kTile)] + light.At(x, y) * 60.0f + 40.0f;
            image.At(x, y) = Pixel32{ClampByte(v * 1.05f), ClampByte(v), ClampByte(v * 0.9f), 255};
        }
    return image;
}

Image Sprites(int32_t w, int32_t h, std::mt19937& rng) {
    constexpr int32_t kSide = 16;
    struct Sprite {
        uint8_t cells[kSide][kSide];  // palette index, 0 transparent
        Pixel32 palette[6];
    };
    std::vector<Sprite> sprites(48);
    for (Sprite& s : sprites) {
        s.palette[0] = Pixel32{0, 0, 0, 0};
        s.palette[1] = Pixel32{20, 16, 30, 255};  // outline
        for (int i = 2; i < 6; ++i) s.palette[i] = Pixel32{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
        // A random blob mirrored left to right, then outlined.
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide / 2; ++x) {
                // Measured from the mirror axis between cells 7 and 8. The limit is drawn anew for
                // each cell, 40 to 69, which frays the rim, and one cell in five inside it is left
                // as a hole.
                const float dx = float(x) - 7.5f, dy = float(y) - 7.5f;
                const bool in = dx * dx + dy * dy < 40.0f + float(rng() % 30) && rng() % 5 != 0;
                s.cells[y][x] = s.cells[y][kSide - 1 - x] = in ? uint8_t(2 + rng() % 4) : 0;
            }
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                if (s.cells[y][x] != 0) continue;
                // Only fill colours, above 1, count as neighbours. An outline cell just written is
                // 1, so the outline does not grow from itself.
                const bool edge = (x > 0 && s.cells[y][x - 1] > 1) || (x + 1 < kSide && s.cells[y][x + 1] > 1) ||
                                  (y > 0 && s.cells[y - 1][x] > 1) || (y + 1 < kSide && s.cells[y + 1][x] > 1);
                if (edge) s.cells[y][x] = 1;
            }
    }
    Image image(w, h);
    // An atlas: rows of sprites at 2 to 4 times their size, with gaps.
    for (int32_t top = 0; top < h;) {
        const int32_t scale = 2 + int32_t(rng() % 3), side = kSide * scale;
        // Sprites must fit whole in the width, but the lowest row may be cut at the bottom. One
        // scale holds for a row: sides of 32, 48 or 64 pixels.
        for (int32_t left = int32_t(rng() % 8); left + side <= w; left += side + int32_t(rng() % 24)) {
            if (rng() % 6 == 0) continue;
            const Sprite& s = sprites[rng() % sprites.size()];
            for (int32_t y = 0; y < side && top + y < h; ++y)
                for (int32_t x = 0; x < side; ++x) {
                    const uint8_t c = s.cells[y / scale][x / scale];
                    if (c) image.At(left + x, top + y) = s.palette[c];
                }
        }
        top += side + int32_t(rng() % 16);
    }
    return image;
}

Image Noise(int32_t w, int32_t h, std::mt19937& rng) {
    Image image(w, h);
    for (Pixel32& p : image.pixels) {
        // One 32-bit draw fills all four channels, so alpha is random too.
        const uint32_t v = rng();
        p = Pixel32{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }
    return image;
}

}  // namespace

// The names are compared whole with the --kinds option, so "flat graphics" needs its space.
const std::vector<ArtworkInfo> kArtworkKinds = {
    {ArtworkKind::Photographic, "photographic"}, {ArtworkKind::Painted, "painted"},
    {ArtworkKind::FlatGraphics, "flat graphics"}, {ArtworkKind::Texture, "texture"},
    {ArtworkKind::Sprites, "sprites"},           {ArtworkKind::Noise, "noise"},
};

// Each call starts a new generator, so a picture does not depend on the ones made before it.
documents::Image MakeArtwork(ArtworkKind kind, int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    switch (kind) {
    case ArtworkKind::Photographic: return Photographic(width, height, rng);
    case ArtworkKind::Painted: return Painted(width, height, rng);
    case ArtworkKind::FlatGraphics: return FlatGraphics(width, height, rng);
    case ArtworkKind::Texture: return Texture(width, height, rng);
    case ArtworkKind::Sprites: return Sprites(width, height, rng);
    case ArtworkKind::Noise: return Noise(width, height, rng);
    }
    return {};
}

}  // namespace layerblend::bench
