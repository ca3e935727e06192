// PNGs decoded row by row: for every colour type and bit depth PNG has,
// interlaced or not, with and without a tRNS chunk, the rows read in bands
// of any height, from memory or pulled from a stream in odd slices, are
// exactly what libspng decodes of the whole file at once; damage and a
// failing stream are reported.
#include <gtest/gtest.h>

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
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

// An 8-bit RGB or RGBA PNG whose rows use every filter type, drawn at
// random, its image data cut into IDAT chunks of random sizes.
Bytes FilteredPng(int channels, int32_t w, int32_t h, std::mt19937& rng) {
    const size_t bytes = size_t(w) * size_t(channels);
    std::vector<uint8_t> above(bytes, 0), row(bytes);
    Bytes raw;
    const int kind = int(rng() % 3);
    for (int32_t y = 0; y < h; ++y) {
        for (size_t i = 0; i < bytes; ++i)
            row[i] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t(i * 3 + size_t(y) * 5) : uint8_t((i / 7 + size_t(y) / 3) % 2 ? 200 : 30);
        const int type = int(rng() % 5);
        raw.push_back(uint8_t(type));
        for (size_t i = 0; i < bytes; ++i) {
            const int x = row[i], a = i >= size_t(channels) ? row[i - channels] : 0, b = above[i],
                      c = i >= size_t(channels) ? above[i - channels] : 0;
            int p = 0;
            if (type == 1) p = a;
            if (type == 2) p = b;
            if (type == 3) p = (a + b) >> 1;
            if (type == 4) {
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            raw.push_back(uint8_t(x - p));
        }
        above = row;
    }
    uLongf n = compressBound(uLong(raw.size()));
    Bytes z(n);
    compress2(z.data(), &n, raw.data(), uLong(raw.size()), 1 + int(rng() % 9));
    z.resize(n);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    Put32(uint32_t(w), ihdr);
    Put32(uint32_t(h), ihdr);
    for (int b : {8, channels == 4 ? 6 : 2, 0, 0, 0}) ihdr.push_back(uint8_t(b));
    Chunk("IHDR", ihdr, png);
    for (size_t at = 0; at < z.size();) {
        const size_t part = std::min(z.size() - at, size_t(1 + rng() % 3000));
        Chunk("IDAT", Bytes(z.begin() + std::ptrdiff_t(at), z.begin() + std::ptrdiff_t(at + part)), png);
        at += part;
    }
    Chunk("IEND", {}, png);
    return png;
}

// Every row, or the failure.
struct Decoded {
    bool ok = false;
    std::vector<Pixel32> pixels;
};

Decoded DecodeAll(PngRowDecoder& png) {
    Decoded d;
    try {
        d.pixels.resize(size_t(png.width()) * size_t(png.height()));
        for (int32_t y = 0; y < png.height(); y += 5)
            png.ReadRows(d.pixels.data() + size_t(y) * size_t(png.width()), std::min(5, png.height() - y));
        d.ok = true;
    } catch (const Error&) {
    }
    return d;
}

// The library's own decoder (taken for 8-bit RGB and RGBA PNGs pulled from
// a stream) against libspng (which decodes them from memory): the same
// pixels for every filter and IDAT cut, and every damaged copy libspng
// refuses refused too. It refuses more: libspng does not check the image
// data's checksum nor the last chunk's CRC before its last row, and this
// decoder does.
TEST(PngOwnDecoderTest, LibspngsPixelsAndRefusals) {
    std::mt19937 rng(5);
    int refusedBoth = 0, refusedOwn = 0;
    for (int t = 0; t < 600; ++t) {
        const int channels = t % 2 ? 4 : 3;
        Bytes png = FilteredPng(channels, 1 + int32_t(rng() % 70), 1 + int32_t(rng() % 40), rng);
        const bool damage = t % 3 != 0;
        if (damage) {
            switch (rng() % 3) {
                case 0: png[33 + rng() % (png.size() - 33)] ^= uint8_t(1u << (rng() % 8)); break;
                case 1: png.resize(33 + rng() % (png.size() - 33)); break;
                default: png.erase(png.begin() + std::ptrdiff_t(33 + rng() % (png.size() - 33))); break;
            }
        }
        PngRowDecoder spng(png.data(), png.size(), "m.png");
        PngRowDecoder own(Slices(png), "s.png");
        const Decoded want = DecodeAll(spng), got = DecodeAll(own);
        if (!damage) ASSERT_TRUE(want.ok && got.ok) << "file " << t;
        if (got.ok) {
            ASSERT_TRUE(want.ok) << "file " << t << ": accepted damage libspng refuses";
            ASSERT_EQ(std::memcmp(got.pixels.data(), want.pixels.data(), got.pixels.size() * sizeof(Pixel32)), 0) << "file " << t;
        }
        if (!want.ok) ASSERT_FALSE(got.ok) << "file " << t;
        refusedBoth += !want.ok && !got.ok;
        refusedOwn += want.ok && !got.ok;
    }
    EXPECT_GT(refusedBoth, 200);
    EXPECT_LT(refusedOwn, 200);
}

}  // namespace
}  // namespace layerblend::documents
