// PNGs decoded row by row: for every colour type and bit depth PNG has,
// interlaced or not, with and without a tRNS chunk, the rows read in bands
// of any height, from memory or pulled from a stream in odd slices, are
// exactly what libspng decodes of the whole file at once; damage and a
// failing stream are reported.
#include <gtest/gtest.h>

#include <spng.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/failure.h"
#include "rows_test_util.h"
#include "png/png_rows.h"

namespace layerblend::documents {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(uint32_t v, Bytes& out) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void Chunk(const char* type, const Bytes& data, Bytes& out) {
    Put32(uint32_t(data.size()), out);
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(uint32_t(crc32(0, out.data() + at, uInt(4 + data.size()))), out);
}

struct Format {
    const char* name;
    int colourType, depth;
    bool interlaced, trns;
};

int Channels(int colourType) { return colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 3 ? 1 : colourType == 4 ? 2 : 4; }

// A PNG of seeded samples, every row stored with filter None (the decoder's
// unfiltering is libspng's own; the point here is the rows and formats).
Bytes MakePng(const Format& f, int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    const int channels = Channels(f.colourType);
    const uint32_t top = f.colourType == 3 ? (1u << std::min(f.depth, 4)) - 1 : (1u << f.depth) - 1;
    std::vector<uint32_t> samples(size_t(w) * size_t(h) * size_t(channels));
    for (uint32_t& s : samples) s = rng() % (top + 1);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    Put32(uint32_t(w), ihdr);
    Put32(uint32_t(h), ihdr);
    for (int b : {f.depth, f.colourType, 0, 0, f.interlaced ? 1 : 0}) ihdr.push_back(uint8_t(b));
    Chunk("IHDR", ihdr, png);
    if (f.colourType == 3) {
        Bytes plte;
        for (uint32_t i = 0; i <= top; ++i)
            for (int c = 0; c < 3; ++c) plte.push_back(uint8_t(rng()));
        Chunk("PLTE", plte, png);
    }
    if (f.trns) {
        Bytes t;
        if (f.colourType == 3) {
            for (uint32_t i = 0; i <= top / 2; ++i) t.push_back(uint8_t(rng()));
        } else {  // the colour key: one sample value per channel, as 16 bits
            for (int c = 0; c < channels; ++c) {
                const uint32_t v = samples[size_t(c)];  // the first pixel's colour: it occurs
                t.push_back(uint8_t(v >> 8));
                t.push_back(uint8_t(v));
            }
        }
        Chunk("tRNS", t, png);
    }
    // Adam7's passes, or the whole picture as one pass.
    struct Pass {
        int x0, y0, dx, dy;
    };
    const std::vector<Pass> passes = f.interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                                  : std::vector<Pass>{{0, 0, 1, 1}};
    Bytes raw;
    for (const Pass& p : passes) {
        if (p.x0 >= w || p.y0 >= h) continue;
        for (int32_t y = p.y0; y < h; y += p.dy) {
            raw.push_back(0);
            uint32_t bits = 0;
            int pending = 0;
            for (int32_t x = p.x0; x < w; x += p.dx)
                for (int c = 0; c < channels; ++c) {
                    const uint32_t v = samples[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels) + size_t(c)];
                    if (f.depth == 16) {
                        raw.push_back(uint8_t(v >> 8));
                        raw.push_back(uint8_t(v));
                        continue;
                    }
                    bits = bits << f.depth | v;
                    pending += f.depth;
                    if (pending == 8) {
                        raw.push_back(uint8_t(bits));
                        bits = 0;
                        pending = 0;
                    }
                }
            if (pending) raw.push_back(uint8_t(bits << (8 - pending)));
        }
    }
    uLongf size = compressBound(uLong(raw.size()));
    Bytes idat(size);
    EXPECT_EQ(compress2(idat.data(), &size, raw.data(), uLong(raw.size()), 6), Z_OK);
    idat.resize(size);
    // Two IDAT chunks: the decoder must follow the stream across them.
    const Bytes first(idat.begin(), idat.begin() + long(idat.size() / 2)), second(idat.begin() + long(idat.size() / 2), idat.end());
    Chunk("IDAT", first, png);
    Chunk("IDAT", second, png);
    Chunk("IEND", {}, png);
    return png;
}

// libspng decoding the whole file at once: the reference.
std::vector<Pixel32> WholeDecode(const Bytes& png) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    size_t bytes = 0;
    EXPECT_EQ(spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &bytes), 0);
    std::vector<Pixel32> out(bytes / 4);
    EXPECT_EQ(spng_decode_image(ctx, out.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), 0);
    spng_ctx_free(ctx);
    return out;
}

bool Same(const std::vector<Pixel32>& a, const std::vector<Pixel32>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Pixel32)) == 0;
}

// A stream that hands out the file in slices of 1 to 7 bytes.
PngInput Slices(const Bytes& file) {
    auto at = std::make_shared<size_t>(0);
    return [&file, at](uint8_t* dest, size_t size) {
        const size_t n = std::min({size, file.size() - *at, size_t(1 + *at % 7)});
        std::memcpy(dest, file.data() + *at, n);
        *at += n;
        return n;
    };
}

const Format kFormats[] = {
    {"Grey1", 0, 1, false, false},      {"Grey2Interlaced", 0, 2, true, false}, {"Grey4", 0, 4, false, true},
    {"Grey8Key", 0, 8, false, true},    {"Grey16Interlaced", 0, 16, true, true},
    {"Rgb8", 2, 8, false, false},       {"Rgb8Key", 2, 8, false, true},        {"Rgb16KeyInterlaced", 2, 16, true, true},
    {"Palette1", 3, 1, false, false},   {"Palette4Trns", 3, 4, false, true},   {"Palette8TrnsInterlaced", 3, 8, true, true},
    {"GreyAlpha8", 4, 8, false, false}, {"GreyAlpha16", 4, 16, false, false},
    {"Rgba8", 6, 8, false, false},      {"Rgba8Interlaced", 6, 8, true, false}, {"Rgba16", 6, 16, false, false},
};

class PngRowsTest : public ::testing::TestWithParam<Format> {};

TEST_P(PngRowsTest, EveryBandHeightGivesTheWholeDecode) {
    const Format& f = GetParam();
    for (const auto& [w, h] : {std::pair<int32_t, int32_t>{1, 1}, {13, 11}, {37, 9}}) {
        const Bytes png = MakePng(f, w, h, uint32_t(w * 31 + h));
        const std::vector<Pixel32> want = WholeDecode(png);
        for (int32_t band : {1, 2, 5, h}) {
            PngRowDecoder fromMemory(png.data(), png.size(), "m.png");
            ASSERT_EQ(fromMemory.width(), w);
            ASSERT_EQ(fromMemory.height(), h);
            EXPECT_TRUE(Same(ReadInBands(fromMemory, band), want)) << w << " x " << h << " in bands of " << band;
            PngRowDecoder fromStream(Slices(png), "s.png");
            EXPECT_TRUE(Same(ReadInBands(fromStream, band), want)) << w << " x " << h << " streamed in bands of " << band;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PngRowsTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngRowsFailureTest, DamageAndShortFilesAndRowsPastTheEnd) {
    const Format rgba{"Rgba8", 6, 8, false, false};
    const Bytes png = MakePng(rgba, 40, 30, 7);
    std::vector<Pixel32> rows(40 * 30);
    // Cut inside the image data: the rows before the cut still decode.
    const Bytes cut(png.begin(), png.begin() + long(png.size() * 2 / 3));
    PngRowDecoder shortFile(Slices(cut), "cut.png");
    shortFile.ReadRows(rows.data(), 2);
    EXPECT_NE(FailureOf([&] { shortFile.ReadRows(rows.data(), 28); }).find("cut.png: corrupt PNG data"), std::string::npos);
    // A flipped byte in the image data fails its CRC.
    Bytes flipped = png;
    flipped[png.size() / 2] ^= 0x40;
    PngRowDecoder damaged(flipped.data(), flipped.size(), "d.png");
    EXPECT_NE(FailureOf([&] { damaged.ReadRows(rows.data(), 30); }).find("d.png: corrupt PNG data"), std::string::npos);
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_NE(FailureOf([&] { PngRowDecoder(gif, sizeof gif, "g.png"); }).find("g.png: not a valid PNG file"), std::string::npos);
    PngRowDecoder whole(png.data(), png.size(), "w.png");
    whole.ReadRows(rows.data(), 30);
    EXPECT_NE(FailureOf([&] { whole.ReadRows(rows.data(), 1); }).find("w.png: asked for rows past"), std::string::npos);
}

// A stream's own failure (a read error in the archive) comes out as it
// was raised, not as libspng's view of a file that ends.
TEST(PngRowsFailureTest, TheStreamsOwnErrorPassesThrough) {
    const Format rgba{"Rgba8", 6, 8, false, false};
    const Bytes png = MakePng(rgba, 40, 30, 9);
    size_t given = 0;
    PngRowDecoder failing(
        [&](uint8_t* dest, size_t size) -> size_t {
            if (given + size > png.size() / 2) throw Error(ErrorKind::BadInput, "archive.ora: corrupt zip entry");
            std::memcpy(dest, png.data() + given, size);
            given += size;
            return size;
        },
        "a.png");
    std::vector<Pixel32> rows(40 * 30);
    EXPECT_EQ(FailureOf([&] { failing.ReadRows(rows.data(), 30); }), "archive.ora: corrupt zip entry");
}

}  // namespace
}  // namespace layerblend::documents
