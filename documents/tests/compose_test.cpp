// Compositing in bands, and continuing onto a canvas so far, gives exactly
// the bytes of one CompositeLayers call over the whole picture: for every
// mode (and values outside the list), every band height, any number of
// threads, layers crossing band and picture edges, and pixels biased
// towards the values where rounding and the empty-pixel rules differ.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

#include "flatten/compose.h"
#include "oracle.h"

namespace layerblend::documents {
namespace {

// Channels often 0 or 255, pixels often empty, opaque, or transparent with
// a colour (which Normal and the other modes treat differently).
struct Pixels {
    std::mt19937 rng;
    uint8_t Channel() {
        const uint32_t r = rng();
        return (r & 7) == 0 ? 0 : (r & 7) == 1 ? 255 : uint8_t(r >> 8);
    }
    Pixel32 Next() {
        switch (rng() % 8) {
            case 0: return {0, 0, 0, 0};
            case 1: return {Channel(), Channel(), Channel(), 255};
            case 2: return {Channel(), Channel(), Channel(), 0};
            default: return {Channel(), Channel(), Channel(), Channel()};
        }
    }
    Image Picture(int32_t w, int32_t h) {
        Image image(w, h);
        for (Pixel32& p : image.pixels) p = Next();
        return image;
    }
};

struct Scene {
    Region region;
    std::deque<Image> images;
    std::vector<PlacedLayer> layers;
};

// Up to a dozen layers, some larger than the region, placed across its
// edges; modes run through -1 to 19 over the cases.
Scene MakeScene(uint32_t seed) {
    Pixels px{std::mt19937(seed)};
    Scene s;
    const int32_t w = 1 + int32_t(px.rng() % 37), h = 1 + int32_t(px.rng() % 41);
    s.region = {int64_t(px.rng() % 11) - 5, int64_t(px.rng() % 11) - 5, w, h};
    const int count = 1 + int(px.rng() % 12);
    for (int k = 0; k < count; ++k) {
        const int32_t lw = 1 + int32_t(px.rng() % uint32_t(w + 6)), lh = 1 + int32_t(px.rng() % uint32_t(h + 6));
        s.images.push_back(px.Picture(lw, lh));
        const int64_t x = s.region.x - 3 + int64_t(px.rng() % uint32_t(w + 6));
        const int64_t y = s.region.y - 3 + int64_t(px.rng() % uint32_t(h + 6));
        s.layers.push_back({&s.images.back(), x, y, int32_t((seed * 7 + uint32_t(k)) % 21) - 1});
    }
    return s;
}

TEST(BandsTest, EveryBandHeightGivesTheBytesOfOneCall) {
    const Limits limits;
    for (uint32_t seed = 0; seed < 120; ++seed) {
        const Scene s = MakeScene(seed);
        const int32_t h = s.region.height;
        const Image whole = CompositeUpright(s.region, s.layers, limits, 1, h);
        std::vector<test::Piece> pieces;
        for (const PlacedLayer& l : s.layers) pieces.push_back({*l.image, l.x, l.y, l.mode});
        ASSERT_TRUE(test::SamePicture(whole, test::OracleComposite(s.region.x, s.region.y, s.region.width, h, pieces)))
            << "seed " << seed << ": one call against the pixel blends";
        for (int32_t rows : {1, 2, 3, 5, 8, h - 1, 0})
            for (int threads : {1, 3, 8})
                ASSERT_TRUE(test::SamePicture(CompositeUpright(s.region, s.layers, limits, threads, rows), whole))
                    << "seed " << seed << ", " << rows << " rows per band, " << threads << " threads";
    }
}

// The stack cut into batches at seeded points: the first composited onto
// an empty canvas, each later one onto the canvas so far.
TEST(BandsTest, BatchesOntoTheCanvasSoFarGiveTheBytesOfOneCall) {
    const Limits limits;
    for (uint32_t seed = 0; seed < 160; ++seed) {
        const Scene s = MakeScene(seed + 1000);
        const Image whole = CompositeUpright(s.region, s.layers, limits, 1, s.region.height);
        std::mt19937 cuts(seed);
        const int32_t rows = int32_t(cuts() % 6);  // 0: BandRows chooses
        const int threads = 1 + int(cuts() % 4);
        size_t begin = 0;
        Image canvas;
        while (begin < s.layers.size()) {
            const size_t end = begin + 1 + cuts() % (s.layers.size() - begin);
            const std::vector<PlacedLayer> batch(s.layers.begin() + long(begin), s.layers.begin() + long(end));
            if (begin == 0)
                canvas = CompositeUpright(s.region, batch, limits, threads, rows);
            else
                CompositeOnto(canvas, s.region, batch, limits, threads, rows);
            begin = end;
        }
        ASSERT_TRUE(test::SamePicture(canvas, whole)) << "seed " << seed;
    }
}

TEST(BandsTest, BandRowsKeepAboutAMebibytePerCallAndABandPerThreadDownToAQuarterMebibyte) {
    struct Case {
        int32_t width, height;
        int threads;
        int32_t rows;
    };
    const Case cases[] = {
        {4096, 4096, 1, 64}, {4096, 4096, 15, 64}, {1024, 1024, 15, 69}, {512, 512, 15, 128},
        {240, 160, 1, 160},  {240, 160, 4, 160},   {64, 64, 15, 64},     {1, 7, 16, 7},
        {1 << 20, 3, 1, 1},  {5, 1, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BandRows(c.width, c.height, c.threads), c.rows) << c.width << "x" << c.height << ", " << c.threads;
}

}  // namespace
}  // namespace layerblend::documents
