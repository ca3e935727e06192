// Layer compositing through its entry point: the canvas geometry, blend
// modes, every failure with the host calls before it, and random stacks
// against a per-pixel composition made with the single pixel blend entries.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/boundary.h"

namespace {

// A layer stack as a host builds it: three parallel views over arrays that
// this record owns.
struct Stack {
    std::vector<std::vector<Pixel32>> buffers;
    std::vector<uint64_t> addresses;
    std::vector<IntRect> rects;
    std::vector<int32_t> modes;

    // Adds a layer whose buffer holds the given pixels, rows from the
    // largest y down.
    void Add(IntRect rect, int32_t mode, std::vector<Pixel32> pixels) {
        buffers.push_back(std::move(pixels));
        addresses.push_back(buffers.back().empty() ? 0 : reinterpret_cast<uint64_t>(buffers.back().data()));
        rects.push_back(rect);
        modes.push_back(mode);
    }
    void Add(IntRect rect, std::vector<Pixel32> pixels) { Add(rect, LAYERBLEND_Normal, std::move(pixels)); }

    NativeArray PixelsView() { return hostsim::MakeView(addresses.data(), int32_t(addresses.size())); }
    NativeArray RectsView() { return hostsim::MakeView(rects.data(), int32_t(rects.size())); }
    NativeArray ModesView() { return hostsim::MakeView(modes.data(), int32_t(modes.size())); }
};

// The canvas that came back, copied out; the host then releases it.
struct Canvas {
    IntRect bounds;
    std::vector<Pixel32> pixels;
};

Canvas Take(CompositeResult& result) {
    Canvas c{result.bounds, {}};
    EXPECT_EQ(result.pixels.minIndex, 0);
    EXPECT_EQ(result.pixels.maxIndex, result.pixels.length - 1);
    EXPECT_EQ(result.pixels.allocator, 4);
    const Pixel32* p = static_cast<const Pixel32*>(result.pixels.buffer);
    c.pixels.assign(p, p + result.pixels.length);
    hostsim::ReleaseOwned(result.pixels);
    return c;
}

Canvas Composite(Stack& s) {
    NativeArray pixels = s.PixelsView(), rects = s.RectsView(), modes = s.ModesView();
    CompositeResult result{};
    Api().Compositing_CompositeLayers(&pixels, &rects, &modes, &result);
    return Take(result);
}

const Pixel32 E = Px(0, 0, 0, 0);

std::vector<Pixel32> Opaque(int from, int count) {
    std::vector<Pixel32> v;
    for (int i = 0; i < count; ++i) v.push_back(Px(from + i, 100 + from + i, 200 - i, 255));
    return v;
}

class Compositing : public BoundaryTest {};

TEST_F(Compositing, BufferRowsRunFromTheTopDown) {
    Stack s;
    const std::vector<Pixel32> p = Opaque(0, 6);
    s.Add({5, 7, 2, 3}, p);
    const Canvas c = Composite(s);
    EXPECT_EQ(c.bounds, (IntRect{5, 7, 2, 3}));
    const std::vector<Pixel32> want = {p[4], p[5], p[2], p[3], p[0], p[1]};
    EXPECT_EQ(c.pixels, want);
    const std::vector<hostsim::Call> calls = hostsim::Calls();
    ASSERT_EQ(ServiceLog(), "MallocTracked Create IsExecutingJob");
    EXPECT_EQ(calls[0].size, 24);
    EXPECT_EQ(calls[0].alignment, 4);
    EXPECT_EQ(calls[0].allocator, 4);
    ExpectNothingLeaked();
}

TEST_F(Compositing, TwoOverlappingLayers) {
    Stack s;
    const std::vector<Pixel32> a = Opaque(10, 4), b = Opaque(50, 3);
    s.Add({-1, -1, 2, 2}, a);
    s.Add({1, 0, 1, 3}, b);
    const Canvas c = Composite(s);
    EXPECT_EQ(c.bounds, (IntRect{-1, -1, 3, 4}));
    const std::vector<Pixel32> want = {a[2], a[3], E, a[0], a[1], b[2], E, E, b[1], E, E, b[0]};
    EXPECT_EQ(c.pixels, want);
}

TEST_F(Compositing, EmptyLayersAndExtraRectanglesWidenTheCanvas) {
    Stack s;
    s.Add({10, 10, 0, 5}, {});
    s.Add({0, 0, 2, 2}, Opaque(1, 4));
    Canvas c = Composite(s);
    EXPECT_EQ(c.bounds, (IntRect{0, 0, 10, 15}));
    ASSERT_EQ(c.pixels.size(), 150u);
    for (size_t k = 0; k < 150; ++k) EXPECT_EQ(c.pixels[k] != E, k == 0 || k == 1 || k == 10 || k == 11) << k;

    // More rectangles than layers: the extra ones only size the canvas.
    Stack t;
    t.Add({0, 0, 1, 1}, Opaque(1, 1));
    t.rects.push_back({3, 1, 1, 1});
    c = Composite(t);
    EXPECT_EQ(c.bounds, (IntRect{0, 0, 4, 2}));
    EXPECT_EQ(c.pixels, (std::vector<Pixel32>{Opaque(1, 1)[0], E, E, E, E, E, E, E}));

    // No layers at all, one rectangle.
    Stack u;
    u.rects.push_back({1, 2, 2, 2});
    c = Composite(u);
    EXPECT_EQ(c.bounds, (IntRect{1, 2, 2, 2}));
    EXPECT_EQ(c.pixels, std::vector<Pixel32>(4, E));
    ExpectNothingLeaked();
}

TEST_F(Compositing, NegativeSizes) {
    // Both negative: four pixels, an empty layer whose address may be null.
    Stack s;
    s.Add({1, 2, -2, -2}, {});
    Canvas c = Composite(s);
    EXPECT_EQ(c.bounds, (IntRect{1, 2, -2, -2}));
    EXPECT_EQ(c.pixels, std::vector<Pixel32>(4, E));

    // A negative width leaves layer 1 wholly outside the canvas, skipped
    // without a failure; layer 2 lands in column 2.
    Stack t;
    t.Add({0, 0, -5, 2}, {});
    t.Add({-3, 0, 1, 2}, Opaque(1, 2));
    const std::vector<Pixel32> third = Opaque(40, 2);
    t.Add({2, 0, 1, 2}, third);
    c = Composite(t);
    EXPECT_EQ(c.bounds, (IntRect{0, 0, 3, 2}));
    EXPECT_EQ(c.pixels, (std::vector<Pixel32>{E, E, third[1], E, E, third[0]}));

    // A layer that sticks out of such a canvas is clipped to it.
    Stack u;
    u.Add({0, 0, -2, 3}, {});
    const std::vector<Pixel32> wide = Opaque(60, 6);
    u.Add({-1, 1, 3, 2}, wide);
    c = Composite(u);
    EXPECT_EQ(c.bounds, (IntRect{0, 0, 2, 3}));
    EXPECT_EQ(c.pixels, (std::vector<Pixel32>{E, E, wide[4], wide[5], wide[1], wide[2]}));
}

TEST_F(Compositing, BlendModesOfTheLayers) {
    auto one = [](std::vector<std::pair<int32_t, Pixel32>> layers) {
        Stack s;
        for (auto& l : layers) s.Add({0, 0, 1, 1}, l.first, {l.second});
        return Composite(s).pixels[0];
    };
    // The bottom layer meets an empty canvas pixel: Normal runs its
    // arithmetic, the other modes copy the pixel.
    EXPECT_EQ(one({{LAYERBLEND_Normal, Px(30, 31, 32, 7)}}), Px(29, 30, 31, 7));
    EXPECT_EQ(one({{LAYERBLEND_Multiply, Px(30, 31, 32, 7)}}), Px(30, 31, 32, 7));
    // A fully transparent pixel still goes through its layer's blend.
    EXPECT_EQ(one({{LAYERBLEND_Multiply, Px(1, 2, 4, 7)}, {LAYERBLEND_Normal, Px(9, 9, 9, 0)}}), Px(0, 1, 3, 7));
    // Values outside 1..18 composite as Normal.
    const Pixel32 below = Px(200, 40, 90, 180), above = Px(10, 250, 128, 99);
    const Pixel32 normal = one({{LAYERBLEND_Screen, below}, {LAYERBLEND_Normal, above}});
    for (int32_t mode : {-1, 19, 1000, INT32_MIN, INT32_MAX, -18})
        EXPECT_EQ(one({{LAYERBLEND_Screen, below}, {mode, above}}), normal) << "mode " << mode;
    EXPECT_NE(one({{LAYERBLEND_Screen, below}, {LAYERBLEND_Multiply, above}}), normal);

    Stack s;
    const Pixel32 red = Px(255, 0, 0, 255), blue = Px(0, 0, 255, 255);
    s.Add({0, 0, 2, 2}, {red, red, red, red});
    s.Add({1, 1, 1, 1}, {blue});
    EXPECT_EQ(Composite(s).pixels, (std::vector<Pixel32>{red, red, red, blue}));
}

// ---- Failures: the host calls before each, nothing leaked, result kept ----

struct Failure {
    std::string type, message, log;
};

void ExpectFailure(Stack& s, const Failure& want, const char* what, bool inJob = false) {
    NativeArray pixels = s.PixelsView(), rects = s.RectsView(), modes = s.ModesView();
    hostsim::ClearCalls();
    CompositeResult result;
    std::memset(&result, 0xAB, sizeof result);
    const hostsim::HostError e = Raised([&] {
        if (inJob) {
            hostsim::JobScope job;
            Api().Compositing_CompositeLayers(&pixels, &rects, &modes, &result);
        } else {
            Api().Compositing_CompositeLayers(&pixels, &rects, &modes, &result);
        }
    });
    EXPECT_EQ(e.type, want.type) << what;
    EXPECT_EQ(e.message, want.message) << what;
    EXPECT_EQ(ServiceLog(), want.log) << what;
    CompositeResult untouched;
    std::memset(&untouched, 0xAB, sizeof untouched);
    EXPECT_EQ(std::memcmp(&result, &untouched, sizeof result), 0) << what << ": result written";
    ExpectNothingLeaked(what);
}

const char kAfterCanvas[] = "MallocTracked Create IsExecutingJob Release FreeTracked Abort";

TEST_F(Compositing, NoRectanglesAtAll) {
    Stack s;
    ExpectFailure(s, {"System.IndexOutOfRangeException", "Index 0 is out of range of '0' Length.", "Abort"},
                  "no layers");
}

TEST_F(Compositing, ANegativePixelCountFailsBeforeAllocating) {
    Stack s;
    s.Add({1, 2, -2, 2}, {});
    ExpectFailure(s, {"System.ArgumentOutOfRangeException", "lengthLength must be >= 0", "Abort"}, "n = -4");
    Stack t;  // 65536 x 32768 wraps to INT32_MIN
    t.Add({0, 0, 65536, 32768}, {});
    ExpectFailure(t, {"System.ArgumentOutOfRangeException", "lengthLength must be >= 0", "Abort"}, "wrapped n");
}

TEST_F(Compositing, InsideAHostJob) {
    Stack s;
    s.Add({0, 0, 2, 1}, Opaque(1, 2));
    ExpectFailure(s, {"System.InvalidOperationException", "Jobs can only create Temp memory", kAfterCanvas}, "job",
                  true);
}

TEST_F(Compositing, AllocationRefused) {
    Stack s;
    s.Add({0, 0, 2, 1}, Opaque(1, 2));
    hostsim::FailNextAllocation();
    ExpectFailure(s, {"System.ArgumentNullException", "destination", "MallocTracked Create IsExecutingJob Release Abort"},
                  "refused");
    // A canvas of 0 pixels needs no memory: a null block is no failure.
    Stack t;
    t.Add({0, 0, 0, 3}, {});
    hostsim::FailNextAllocation();
    const Canvas c = Composite(t);
    EXPECT_EQ(c.bounds, (IntRect{0, 0, 0, 3}));
    EXPECT_TRUE(c.pixels.empty());
    ExpectNothingLeaked();
}

TEST_F(Compositing, AHugeCanvasIsAskedForInSixtyFourBits) {
    Stack s;
    s.Add({0, 0, 65536, 32767}, {});  // n = 2147418112
    ExpectFailure(s, {"System.ArgumentNullException", "destination", "MallocTracked Create IsExecutingJob Release Abort"},
                  "huge");
    EXPECT_EQ(hostsim::Calls()[0].size, int64_t(2147418112) * 4);
}

TEST_F(Compositing, ViewsShorterThanTheStack) {
    Stack s;
    s.Add({0, 0, 1, 1}, Opaque(1, 1));
    s.Add({0, 0, 0, 0}, {});  // layer 1 is empty: its blend mode is still read
    s.modes.pop_back();
    ExpectFailure(s, {"System.IndexOutOfRangeException", "Index 1 is out of range of '1' Length.", kAfterCanvas},
                  "one blend mode for two layers");

    Stack r;  // the rectangle is read last of the three
    r.Add({0, 0, 1, 1}, Opaque(1, 1));
    r.Add({0, 0, 1, 1}, Opaque(2, 1));
    r.rects.pop_back();
    ExpectFailure(r, {"System.IndexOutOfRangeException", "Index 1 is out of range of '1' Length.", kAfterCanvas},
                  "one rectangle for two layers");

    // Layer i's elements are read in the order pixel address, blend mode,
    // rectangle: with every view too short, the first one read fails.
    {
        Stack all;
        all.Add({0, 0, 1, 1}, Opaque(1, 1));
        all.Add({0, 0, 1, 1}, Opaque(2, 1));
        all.rects.pop_back();
        all.modes.pop_back();
        NativeArray rects = all.RectsView(), modes = all.ModesView();
        NativeArray pixels = hostsim::MakeView(all.addresses.data(), 2, 0, 0);
        CompositeResult result{};
        const std::string first = Raised([&] { Api().Compositing_CompositeLayers(&pixels, &rects, &modes, &result); }).message;
        EXPECT_EQ(first.substr(0, first.find('\n')),
                  "Index 1 is out of restricted IJobParallelFor range [0...0] in ReadWriteBuffer.");
        pixels = all.PixelsView();
        modes = hostsim::MakeView(all.modes.data(), 2, 0, 0);  // reads past its one element if not stopped
        const std::string second = Raised([&] { Api().Compositing_CompositeLayers(&pixels, &rects, &modes, &result); }).message;
        EXPECT_EQ(second.substr(0, second.find('\n')),
                  "Index 1 is out of restricted IJobParallelFor range [0...0] in ReadWriteBuffer.");
        modes = all.ModesView();
        const std::string third = Raised([&] { Api().Compositing_CompositeLayers(&pixels, &rects, &modes, &result); }).message;
        EXPECT_EQ(third, "Index 1 is out of range of '1' Length.");
        ExpectNothingLeaked("every view too short");
    }

    Stack t;
    t.Add({0, 0, 1, 1}, Opaque(1, 1));
    t.Add({0, 0, 1, 1}, Opaque(2, 1));
    NativeArray pixels = t.PixelsView(), rects = t.RectsView();
    NativeArray modes = hostsim::MakeView(t.modes.data(), 2, 1, 1);  // a job's range
    CompositeResult result{};
    hostsim::ClearCalls();
    const hostsim::HostError e = Raised([&] { Api().Compositing_CompositeLayers(&pixels, &rects, &modes, &result); });
    EXPECT_EQ(e.message.substr(0, e.message.find('\n')),
              "Index 0 is out of restricted IJobParallelFor range [1...1] in ReadWriteBuffer.");
    EXPECT_EQ(ServiceLog(), kAfterCanvas);
    ExpectNothingLeaked("narrowed blend modes");
}

TEST_F(Compositing, ANonEmptyLayerWithoutPixels) {
    Stack s;
    s.Add({0, 0, 2, 1}, Opaque(1, 2));
    s.Add({0, 0, 1, 1}, {});  // no buffer: address 0
    ExpectFailure(s, {"System.ArgumentNullException", "layerPixels", kAfterCanvas}, "null layer");
    // Also when the layer lies wholly outside the canvas.
    Stack t;
    t.Add({0, 0, -5, 2}, {});
    t.Add({-3, 0, 1, 2}, {});
    t.Add({2, 0, 1, 2}, Opaque(1, 2));
    ExpectFailure(t, {"System.ArgumentNullException", "layerPixels", kAfterCanvas}, "null layer outside");
}

TEST_F(Compositing, HostChecksOnTheViewsAndTheCanvas) {
    Stack s;
    s.Add({0, 0, 2, 1}, Opaque(1, 2));
    NativeArray pixels = s.PixelsView(), rects = s.RectsView(), modes = s.ModesView();
    hostsim::ForbidRead(modes.safety);
    CompositeResult result{};
    const hostsim::HostError refused =
        Raised([&] { Api().Compositing_CompositeLayers(&pixels, &rects, &modes, &result); });
    EXPECT_EQ(refused.type, "System.InvalidOperationException");
    EXPECT_EQ(ServiceLog(), "MallocTracked Create IsExecutingJob CheckRead");
    hostsim::Reset();  // the host's own failure: the canvas is the host's business
    hostsim::Load().Initialize();

    // The canvas's handle fails both fast tests; the host allows every
    // access, asked once per canvas read and once per write.
    hostsim::BeforeNextCall(hostsim::Service::IsExecutingJob, [](const hostsim::Call&) {
        hostsim::PassReadThroughHost(hostsim::LastCreatedHandle());
        hostsim::PassWriteThroughHost(hostsim::LastCreatedHandle());
    });
    pixels = s.PixelsView();
    rects = s.RectsView();
    modes = s.ModesView();
    hostsim::ClearCalls();
    Api().Compositing_CompositeLayers(&pixels, &rects, &modes, &result);
    EXPECT_EQ(ServiceLog(), "MallocTracked Create IsExecutingJob CheckRead CheckWrite CheckRead CheckWrite");
    const Canvas c = Take(result);
    EXPECT_EQ(c.pixels, Opaque(1, 2));
    ExpectNothingLeaked();
}

// ---- Random stacks against a per-pixel composition ----

// The pixel blend entry of every mode value 0..18.
std::array<LAYERBLEND_FORM_Pixel, 19> BlendEntries() {
    const LayerblendApi& a = Api();
    return {a.PixelBlends_Normal,     a.PixelBlends_Multiply,   a.PixelBlends_Screen,   a.PixelBlends_Overlay,
            a.PixelBlends_Darken,     a.PixelBlends_Lighten,    a.PixelBlends_ColorDodge, a.PixelBlends_ColorBurn,
            a.PixelBlends_HardLight,  a.PixelBlends_SoftLight,  a.PixelBlends_Difference, a.PixelBlends_Exclusion,
            a.PixelBlends_Hue,        a.PixelBlends_Saturation, a.PixelBlends_Color,    a.PixelBlends_Luminosity,
            a.PixelBlends_Addition,   a.PixelBlends_Subtract,   a.PixelBlends_Divide};
}

// Each canvas pixel on its own: its plane point, every layer from the
// bottom that covers it, that layer's pixel found from plane coordinates.
Canvas Reference(const Stack& s, IntRect bounds) {
    const auto blends = BlendEntries();
    Canvas c{bounds, {}};
    const int64_t n = int64_t(bounds.width) * bounds.height;
    c.pixels.assign(size_t(n), E);
    for (int64_t cy = 0; cy < bounds.height; ++cy) {
        for (int64_t cx = 0; cx < bounds.width; ++cx) {
            const int64_t px = bounds.x + cx, py = bounds.y + cy;
            Pixel32& canvas = c.pixels[size_t(cy * bounds.width + cx)];
            for (size_t i = 0; i < s.addresses.size(); ++i) {
                const IntRect& r = s.rects[i];
                if (r.width < 1 || r.height < 1) continue;
                if (px < r.x || px >= int64_t(r.x) + r.width || py < r.y || py >= int64_t(r.y) + r.height) continue;
                const int64_t bufferRow = int64_t(r.height) - 1 - (py - r.y);
                const Pixel32 source = s.buffers[i][size_t(bufferRow * r.width + (px - r.x))];
                const int32_t mode = s.modes[i];
                const Pixel32 backdrop = canvas;
                blends[mode >= 0 && mode <= 18 ? mode : 0](&backdrop, &source, &canvas);
            }
        }
    }
    return c;
}

Pixel32 RandomPixel(std::mt19937& rng) {
    auto channel = [&] {
        const uint32_t pick = rng() % 8;
        return pick == 0 ? 0 : pick == 1 ? 255 : int(rng() % 256);
    };
    if (rng() % 10 == 0) return E;
    return Px(channel(), channel(), channel(), channel());
}

TEST_F(Compositing, RandomStacksMatchAPerPixelComposition) {
    const auto blends = BlendEntries();
    for (auto b : blends) ASSERT_NE(b, nullptr) << "every pixel blend entry exists";
    std::mt19937 rng(424242);
    const int32_t oddModes[] = {-1, 19, 20, 1000, INT32_MIN, INT32_MAX, -19};
    int drawn = 0, failed = 0;
    for (int n = 0; n < 3000; ++n) {
        Stack s;
        // A negative first rectangle leaves later layers partly or wholly
        // outside the canvas; their pixels there are skipped.
        if (rng() % 3 == 0) {
            const int32_t w = -1 - int32_t(rng() % 8), h = rng() % 2 ? -1 - int32_t(rng() % 8) : 1 + int32_t(rng() % 8);
            s.Add({int32_t(rng() % 9) - 4, int32_t(rng() % 9) - 4, w, h}, {});
        }
        const int layers = 1 + int(rng() % 6);
        for (int i = 0; i < layers; ++i) {
            const bool odd = rng() % 12 == 0;  // negative or empty sizes now and then
            const int32_t w = odd ? int32_t(rng() % 7) - 4 : 1 + int32_t(rng() % 9);
            const int32_t h = odd ? int32_t(rng() % 7) - 4 : 1 + int32_t(rng() % 9);
            const IntRect r{int32_t(rng() % 17) - 8, int32_t(rng() % 17) - 8, w, h};
            const int32_t mode = rng() % 8 == 0 ? oddModes[rng() % 7] : int32_t(rng() % 19);
            std::vector<Pixel32> pixels(w > 0 && h > 0 ? size_t(w) * size_t(h) : 0);
            for (Pixel32& p : pixels) p = RandomPixel(rng);
            s.Add(r, mode, pixels);
        }
        if (rng() % 5 == 0) s.rects.push_back({int32_t(rng() % 21) - 10, int32_t(rng() % 21) - 10, 2, 3});

        IntRect bounds = s.rects[0];
        for (size_t i = 1; i < s.rects.size(); ++i) Api().RectUtils_Union(&bounds, &s.rects[i]);
        NativeArray pixels = s.PixelsView(), rects = s.RectsView(), modes = s.ModesView();
        CompositeResult result{};
        if (int64_t(bounds.width) * bounds.height < 0) {
            const hostsim::HostError e =
                Raised([&] { Api().Compositing_CompositeLayers(&pixels, &rects, &modes, &result); });
            ASSERT_EQ(e.message, "lengthLength must be >= 0") << "case " << n;
            ++failed;
            continue;
        }
        Api().Compositing_CompositeLayers(&pixels, &rects, &modes, &result);
        const Canvas have = Take(result);
        const Canvas want = Reference(s, bounds);
        ASSERT_EQ(have.bounds, bounds) << "case " << n;
        ASSERT_EQ(have.pixels.size(), want.pixels.size()) << "case " << n;
        for (size_t k = 0; k < want.pixels.size(); ++k)
            ASSERT_EQ(have.pixels[k], want.pixels[k]) << "case " << n << ", canvas pixel " << k;
        ++drawn;
    }
    EXPECT_GT(drawn, 2000);
    EXPECT_GT(failed, 0) << "some stacks have a negative pixel count";
    ExpectNothingLeaked();
}

}  // namespace
