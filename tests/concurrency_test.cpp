// Any host thread may call any entry point: calls on distinct data must run
// independently and give exactly the results of the same calls made by one
// thread alone. Built under ThreadSanitizer this also proves that the library
// shares no mutable state between calls, and that it reads a version word
// that the host changes concurrently with an atomic load.
//
// Every entry point is driven through its argument form, expanded from the
// one export table, so that none can be left out.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/boundary.h"

namespace {

using Rng = std::mt19937;
using Results = std::map<std::string, uint64_t>;  // digest per entry point

constexpr int kThreads = 8;
constexpr int kRounds = 200;  // calls per entry point and thread

Pixel32 RandomPixel(Rng& rng) { return FromWord(uint32_t(rng())); }
// Mostly unit values, with the odd value outside 0..1.
float RandomUnit(Rng& rng) { return float(int(rng() % 1400) - 200) / 1000.0f; }

// Which entries a run may call: all, or only those that need no service
// (while another thread initialises the library).
struct Scope {
    bool services;
};

void Exercise(LAYERBLEND_FORM_Pixel f, const char* name, Scope, Rng& rng, Results& out) {
    Digest d;
    for (int i = 0; i < kRounds; ++i) {
        const Pixel32 b = i % 16 == 0 ? Pixel32{} : RandomPixel(rng), s = RandomPixel(rng);
        Pixel32 r = Px(1, 2, 3, 4);
        f(&b, &s, &r);
        d.Add(Word(r));
    }
    out[name] = d.value;
}

template <class F>
void ExerciseChannel(F f, const char* name, Rng& rng, Results& out) {
    Digest d;
    for (int i = 0; i < kRounds; ++i) d.Add(uint32_t(f(rng(), rng())));
    out[name] = d.value;
}
void Exercise(LAYERBLEND_FORM_Channel f, const char* name, Scope, Rng& rng, Results& out) {
    ExerciseChannel(f, name, rng, out);
}
void Exercise(LAYERBLEND_FORM_Channel32 f, const char* name, Scope, Rng& rng, Results& out) {
    ExerciseChannel(f, name, rng, out);
}

void Exercise(LAYERBLEND_FORM_Rgb f, const char* name, Scope, Rng& rng, Results& out) {
    Digest d;
    for (int i = 0; i < kRounds; ++i) d.Add(FloatBits(f(RandomUnit(rng), RandomUnit(rng), RandomUnit(rng))));
    out[name] = d.value;
}

void Exercise(LAYERBLEND_FORM_RgbInPlace f, const char* name, Scope, Rng& rng, Results& out) {
    Digest d;
    for (int i = 0; i < kRounds; ++i) {
        float r = RandomUnit(rng), g = RandomUnit(rng), b = RandomUnit(rng);
        f(&r, &g, &b);
        d.Add(FloatBits(r)), d.Add(FloatBits(g)), d.Add(FloatBits(b));
    }
    out[name] = d.value;
}

void Exercise(LAYERBLEND_FORM_RgbInPlaceValue f, const char* name, Scope, Rng& rng, Results& out) {
    Digest d;
    for (int i = 0; i < kRounds; ++i) {
        float r = RandomUnit(rng), g = RandomUnit(rng), b = RandomUnit(rng);
        f(&r, &g, &b, RandomUnit(rng));
        d.Add(FloatBits(r)), d.Add(FloatBits(g)), d.Add(FloatBits(b));
    }
    out[name] = d.value;
}

void Exercise(LAYERBLEND_FORM_Select f, const char* name, Scope, Rng& rng, Results& out) {
    Digest d;
    for (int i = 0; i < kRounds; ++i) {
        float a = RandomUnit(rng), b = RandomUnit(rng);
        const float* picked = f(&a, &b);
        d.Add(picked == &a ? 1u : picked == &b ? 2u : 3u);
    }
    out[name] = d.value;
}

IntRect RandomRect(Rng& rng, int span) {
    auto v = [&](int64_t lo, int64_t hi) { return int32_t(lo + int64_t(rng() % uint64_t(hi - lo + 1))); };
    return IntRect{v(-span, span), v(-span, span), v(-2, span), v(-2, span)};
}
void AddRect(Digest& d, const IntRect& r) {
    d.Add(uint32_t(r.x)), d.Add(uint32_t(r.y)), d.Add(uint32_t(r.width)), d.Add(uint32_t(r.height));
}

void Exercise(LAYERBLEND_FORM_Union f, const char* name, Scope, Rng& rng, Results& out) {
    Digest d;
    for (int i = 0; i < kRounds; ++i) {
        IntRect target = RandomRect(rng, 1 << 30);
        const IntRect other = RandomRect(rng, 1 << 30);
        f(&target, &other);
        AddRect(d, target);
    }
    out[name] = d.value;
}

void Exercise(LAYERBLEND_FORM_Bounds f, const char* name, Scope scope, Rng& rng, Results& out) {
    if (!scope.services) return;
    Digest d;
    for (int i = 0; i < kRounds / 10; ++i) {
        std::vector<IntRect> rects(1 + rng() % 8);
        for (IntRect& r : rects) r = RandomRect(rng, 1000);
        NativeArray view = hostsim::MakeView(rects.data(), int32_t(rects.size()));
        IntRect bounds{};
        f(&view, &bounds);
        AddRect(d, bounds);
    }
    out[name] = d.value;
}

void Exercise(LAYERBLEND_FORM_Transparency f, const char* name, Scope scope, Rng& rng, Results& out) {
    if (!scope.services) return;
    Digest d;
    for (int i = 0; i < kRounds / 10; ++i) {
        std::vector<uint32_t> pixels(rng() % 40, 0x00FFFFFFu);
        if (!pixels.empty() && rng() % 2) pixels[rng() % pixels.size()] |= 0x01000000u;
        NativeArray view = hostsim::MakeView(pixels.data(), int32_t(pixels.size()));
        d.Add(f(&view));
    }
    out[name] = d.value;
}

void Exercise(LAYERBLEND_FORM_ScaleAlpha f, const char* name, Scope scope, Rng& rng, Results& out) {
    if (!scope.services) return;
    Digest d;
    for (int i = 0; i < kRounds / 10; ++i) {
        std::vector<uint32_t> pixels(rng() % 40);
        for (uint32_t& p : pixels) p = uint32_t(rng());
        NativeArray view = hostsim::MakeView(pixels.data(), int32_t(pixels.size()));
        f(&view, RandomUnit(rng) * 3.0f);
        for (uint32_t p : pixels) d.Add(p);
    }
    out[name] = d.value;
}

void Exercise(LAYERBLEND_FORM_Flip f, const char* name, Scope scope, Rng& rng, Results& out) {
    if (!scope.services) return;
    Digest d;
    for (int i = 0; i < kRounds / 10; ++i) {
        const int32_t size[2] = {int32_t(1 + rng() % 12), int32_t(1 + rng() % 12)};
        std::vector<Pixel32> pixels(size_t(size[0]) * size_t(size[1]));
        for (Pixel32& p : pixels) p = RandomPixel(rng);
        f(pixels.data(), int32_t(pixels.size()), size);
        for (const Pixel32& p : pixels) d.Add(Word(p));
    }
    out[name] = d.value;
}

void Exercise(LAYERBLEND_FORM_Composite f, const char* name, Scope scope, Rng& rng, Results& out) {
    if (!scope.services) return;
    Digest d;
    for (int i = 0; i < kRounds / 20; ++i) {
        const int layers = 1 + int(rng() % 5);
        std::vector<IntRect> rects(layers);
        std::vector<int32_t> modes(layers);
        std::vector<std::vector<Pixel32>> buffers(layers);
        std::vector<uint64_t> addresses(layers);
        for (int k = 0; k < layers; ++k) {
            rects[k] = RandomRect(rng, 12);
            modes[k] = int32_t(rng() % 23) - 2;  // a few values outside 0..18
            if (rects[k].width > 0 && rects[k].height > 0) {
                buffers[k].resize(size_t(rects[k].width) * size_t(rects[k].height));
                for (Pixel32& p : buffers[k]) p = RandomPixel(rng);
            }
            addresses[k] = reinterpret_cast<uint64_t>(buffers[k].data());
        }
        NativeArray pixelView = hostsim::MakeView(addresses.data(), layers);
        NativeArray rectView = hostsim::MakeView(rects.data(), layers);
        NativeArray modeView = hostsim::MakeView(modes.data(), layers);
        CompositeResult result{};
        try {
            f(&pixelView, &rectView, &modeView, &result);
        } catch (const hostsim::HostError& e) {
            // Negative sizes may make the pixel count negative: a failure is
            // a result like any other, and must be the same one every time.
            for (char c : e.type + e.message) d.Add(uint8_t(c));
            continue;
        }
        AddRect(d, result.bounds);
        const uint32_t* canvas = static_cast<const uint32_t*>(result.pixels.buffer);
        for (int32_t k = 0; k < result.pixels.length; ++k) d.Add(canvas[k]);
        hostsim::ReleaseOwned(result.pixels);
    }
    out[name] = d.value;
}

Results Run(uint32_t seed, Scope scope) {
    const LayerblendApi& api = Api();
    Rng rng(seed);
    Results out;
#define EXERCISE(hash, group, op, form) Exercise(api.group##_##op, #group "::" #op, scope, rng, out);
    LAYERBLEND_EXPORT_TABLE(EXERCISE)
#undef EXERCISE
    return out;
}

// Runs every seed on its own thread, all at once, and compares each with
// the same seed run alone afterwards. The concurrent run comes first, so in
// a fresh process it is also the library's first use (anything the library
// finds out once, it finds out while threads race).
void RunConcurrently(Scope scope, const std::function<void()>& alongside) {
    std::vector<Results> reference(kThreads), seen(kThreads);

    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            seen[t] = Run(1000 + t, scope);
        });
    }
    if (alongside) alongside();
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) reference[t] = Run(1000 + t, scope);
    // Every entry point takes part: all 42, or the 37 that need no service.
    ASSERT_EQ(reference[0].size(), scope.services ? 42u : 37u);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], reference[t]) << "thread " << t;
}

class Concurrency : public BoundaryTest {};

TEST_F(Concurrency, ThreadsOnDistinctDataMatchOneThread) {
    RunConcurrently(Scope{true}, nullptr);
    EXPECT_EQ(hostsim::LiveBlocks(), 0);
    EXPECT_EQ(hostsim::LiveHandles(), 0);
}

// Initialisation writes the service table while other threads call the
// entries that never read it.
TEST_F(Concurrency, InitialisingWhileOthersCallEntriesThatNeedNoService) {
    hostsim::SetLogging(false);
    RunConcurrently(Scope{false}, [] {
        for (int i = 0; i < 20; ++i) hostsim::Load().Initialize();
    });
}

// A host may change a version word's flag bits while other threads read the
// same view: the library must load the word atomically. The host's check
// lets every read through, so the answers never change.
int ReadShared(LAYERBLEND_FORM_Bounds f, NativeArray* rects) {
    IntRect b{};
    f(rects, &b);
    return b == IntRect{-2, 0, 6, 5} ? 0 : 1;
}
int ReadShared(LAYERBLEND_FORM_Transparency f, NativeArray* pixels) { return f(pixels) == 1 ? 0 : 1; }

TEST_F(Concurrency, SharedViewsWhileTheHostFlipsTheirVersionWord) {
    const LayerblendApi& api = Api();
    std::vector<IntRect> rects = {{0, 0, 1, 1}, {3, 4, 1, 1}, {-2, 1, 2, 2}};
    std::vector<uint32_t> pixels(64, 0x00FFFFFFu);
    NativeArray rectView = hostsim::MakeView(rects.data(), int32_t(rects.size()));
    NativeArray pixelView = rectView;  // the same handle guards both
    pixelView.buffer = pixels.data();
    pixelView.length = int32_t(pixels.size());
    pixelView.maxIndex = pixelView.length - 1;
    hostsim::SetLogging(false);

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                wrong += ReadShared(api.RectUtils_Bounds, &rectView);
                wrong += ReadShared(api.PixelBufferUtils_IsFullyTransparent, &pixelView);
            }
        });
    }
    std::thread host([&] {
        std::atomic_ref<uint32_t> cell(*hostsim::VersionWord(rectView.safety));
        while (!stop.load()) cell.fetch_xor(1u);  // the bit the fast read test looks at
    });
    for (std::thread& th : readers) th.join();
    stop = true;
    host.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
