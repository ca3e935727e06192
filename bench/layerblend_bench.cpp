// layerblend against a peer, in one run on the same content.
//
// CompositeLayers is called through the exported boundary (the library
// loaded and initialised by the stand-in host), per blend mode, on four
// contents, random colours from fixed seeds:
//   sprite       sprite-like layers (40 % of the pixels fully transparent,
//                40 % opaque, 20 % in between) over an opaque canvas;
//   partial      every layer pixel partially transparent (alpha 1 to 254)
//                over an opaque canvas;
//   sprite/half  the sprite layers over a canvas of alpha 128;
//   opaque       one opaque layer over an opaque canvas (Normal only).
// Each row of the table names the instruction-set level of the row
// kernels that produced it. The peer is pixman
// compositing the same pixels (premultiplied, as it requires) with the
// corresponding operator, and the limit is a kernel that streams the same
// bytes a layer pass must move: read 4 + 4 and write 4 bytes per pixel.
//   fine         finer-grained sprites over an opaque canvas: per row, runs
//                of one alpha class, transparent and opaque runs 1-63
//                pixels and partial runs 1-7 pixels long, a run drawn
//                transparent, opaque or partial with odds 1 : 1 : 4 (about
//                40 % of the pixels transparent, 40 % opaque); colours
//                random, also under alpha 0. Shortcuts that pay off per
//                group of pixels meet groups of every kind here, in no
//                order a branch predictor can learn.
//
// `--level=NAME[,NAME...]` (base, sse41, avx2, avx512 or all) adds layer
// passes run at that level of the row kernels, against pixman in the same
// iterations: the library's own CompositeLayers from its objects linked
// into this program, with the level forced the way the tests force it. The
// library itself reads no setting; the exported entry keeps its own choice.
//
// A CompositeLayers call also creates and clears its canvas, so the time of
// one layer is the time of a [background, layer] stack minus that of the
// background alone; an 8-layer stack gives the time per layer the same way.
// The three configurations are timed interleaved, call by call, in one
// loop, and the figure is the median of the paired differences (see
// BM_LayerPass for why).
// After Google Benchmark's own report the program prints one table with
// megapixels per second and the ratios.
//
// Separately, the row kernels of every instruction set this processor runs
// are timed directly (internal objects, not the boundary), so that the
// 4-lane path can be compared with the 8-lane one, and `--memory` measures
// the peak resident memory of one 8-layer 2048 x 2048 composite.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pixman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "composite/blend_rows.h"
#include "composite/composite_layers.h"
#include "host.h"
#include "host/host_services.h"
#include "loader.h"

namespace {

struct Mode {
    int32_t value;
    const char* name;
    int pixmanOp;  // -1: pixman has no counterpart
    bool vsLimitOnly;  // pixman's operator is a different operation
};
const Mode kModes[] = {
    {0, "Normal", PIXMAN_OP_OVER, false},
    {1, "Multiply", PIXMAN_OP_MULTIPLY, false},
    {2, "Screen", PIXMAN_OP_SCREEN, false},
    {3, "Overlay", PIXMAN_OP_OVERLAY, false},
    {4, "Darken", PIXMAN_OP_DARKEN, false},
    {5, "Lighten", PIXMAN_OP_LIGHTEN, false},
    {6, "ColorDodge", PIXMAN_OP_COLOR_DODGE, false},
    {7, "ColorBurn", PIXMAN_OP_COLOR_BURN, false},
    {8, "HardLight", PIXMAN_OP_HARD_LIGHT, false},
    {9, "SoftLight", PIXMAN_OP_SOFT_LIGHT, false},
    {10, "Difference", PIXMAN_OP_DIFFERENCE, false},
    {11, "Exclusion", PIXMAN_OP_EXCLUSION, false},
    {12, "Hue", PIXMAN_OP_HSL_HUE, false},
    {13, "Saturation", PIXMAN_OP_HSL_SATURATION, false},
    {14, "Color", PIXMAN_OP_HSL_COLOR, false},
    {15, "Luminosity", PIXMAN_OP_HSL_LUMINOSITY, false},
    {16, "Addition", PIXMAN_OP_ADD, true},
    {17, "Subtract", -1, true},
    {18, "Divide", -1, true},
};
const int kSizes[] = {256, 2048};
constexpr int kStack = 8;

const LayerblendApi& Api() { return hostsim::Load().api; }

// An entry as its argument form; entries not built yet are bound as plain
// (null) addresses, so the form is applied here rather than by the header.
template <class Form, class P>
Form As(P p) {
    return reinterpret_cast<Form>(reinterpret_cast<void*>(p));
}

// ---------------------------------------------------------------- content

uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

enum LayerKind { kSpriteLayer, kPartialLayer, kOpaqueLayer, kFineLayer };

// Row by row, runs of one alpha class (see the top of the file).
std::vector<uint32_t> FineSpriteLayer(int side, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(size_t(side) * side);
    for (int y = 0; y < side; ++y) {
        uint32_t* row = px.data() + size_t(y) * side;
        for (int x = 0; x < side;) {
            const uint32_t kind = rng() % 6;  // 0 transparent, 1 opaque, else partial
            const int length = int(kind < 2 ? 1 + rng() % 63 : 1 + rng() % 7);
            for (int i = 0; i < length && x < side; ++i, ++x) {
                const uint32_t a = kind == 0 ? 0u : kind == 1 ? 255u : 1u + rng() % 254u;
                row[x] = Pack(rng() & 255u, rng() & 255u, rng() & 255u, a);
            }
        }
    }
    return px;
}

std::vector<uint32_t> Layer(int side, uint32_t seed, LayerKind kind) {
    if (kind == kFineLayer) return FineSpriteLayer(side, seed);
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(size_t(side) * side);
    for (uint32_t& p : px) {
        const uint32_t k = rng() % 10;
        const uint32_t a = kind == kOpaqueLayer    ? 255u
                           : kind == kPartialLayer ? 1u + rng() % 254u
                           : k < 4                 ? 0u
                           : k < 8                 ? 255u
                                                   : 1u + rng() % 254u;
        p = Pack(rng() & 255u, rng() & 255u, rng() & 255u, a);
    }
    return px;
}

std::vector<uint32_t> FilledLayer(int side, uint32_t seed, uint32_t alpha) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(size_t(side) * side);
    for (uint32_t& p : px) p = Pack(rng() & 255u, rng() & 255u, rng() & 255u, alpha);
    return px;
}

// What lies under the layer and what the layer holds.
enum ContentKind { kSprite, kPartial, kSpriteOverHalf, kOpaque, kFine, kContentCount };
const char* const kContentNames[kContentCount] = {"sprite", "partial", "sprite/half", "opaque", "fine"};

struct Content {
    std::vector<uint32_t> background;           // the bottom layer, Normal over the empty canvas
    std::vector<std::vector<uint32_t>> layers;  // kStack layers (one for kOpaque)
};

const Content& ContentFor(int side, ContentKind kind) {
    static std::map<std::pair<int, int>, Content> cache;
    auto it = cache.find({side, kind});
    if (it != cache.end()) return it->second;
    Content c;
    c.background = FilledLayer(side, 1, kind == kSpriteOverHalf ? 128u : 255u);
    const LayerKind layer = kind == kPartial  ? kPartialLayer
                            : kind == kOpaque ? kOpaqueLayer
                            : kind == kFine   ? kFineLayer
                                              : kSpriteLayer;
    for (int i = 0; i < (kind == kOpaque ? 1 : kStack); ++i) c.layers.push_back(Layer(side, 100 + i, layer));
    return cache.emplace(std::make_pair(side, int(kind)), std::move(c)).first->second;
}

// The row kernels' level that this processor gets (the library makes the
// same choice with the same code).
const char* ChosenLevel() { return layerblend::BlendRows::Name(layerblend::BlendRows::Chosen()); }

// ---------------------------------------------------------------- layerblend

namespace BR = layerblend::BlendRows;

// The levels named by --level, whose layer passes run on the library's own
// objects (see the top of the file).
std::vector<BR::Level> gLevels;

// The host's record as the library's own objects declare it: the same bytes.
layerblend::NativeArray Internal(const NativeArray& v) {
    layerblend::NativeArray a;
    static_assert(sizeof a == sizeof v);
    std::memcpy(&a, &v, sizeof a);
    return a;
}

// A stack as the host passes it: three views, every layer at (0, 0).
struct Stack {
    std::vector<uint64_t> pixels;
    std::vector<IntRect> rects;
    std::vector<int32_t> modes;
    NativeArray pixelView, rectView, modeView;
    // Negative: through the exported entry, at the library's own choice of
    // level; else the linked objects, whose level the caller has forced.
    int32_t level = -1;

    void Add(const std::vector<uint32_t>& layer, int side, int32_t mode) {
        pixels.push_back(uint64_t(uintptr_t(layer.data())));
        rects.push_back(IntRect{0, 0, side, side});
        modes.push_back(mode);
    }
    void Seal() {
        pixelView = hostsim::MakeView(pixels.data(), int32_t(pixels.size()));
        rectView = hostsim::MakeView(rects.data(), int32_t(rects.size()));
        modeView = hostsim::MakeView(modes.data(), int32_t(modes.size()));
    }
    void Run() {
        CompositeResult result;
        if (level < 0) {
            As<LAYERBLEND_FORM_Composite>(Api().Compositing_CompositeLayers)(&pixelView, &rectView, &modeView, &result);
        } else {
            const layerblend::NativeArray p = Internal(pixelView), r = Internal(rectView), m = Internal(modeView);
            layerblend::CompositeResult internal;
            static_assert(sizeof internal == sizeof result);
            layerblend::Compositing::CompositeLayers(&p, &r, &m, &internal);
            std::memcpy(&result, &internal, sizeof result);
        }
        benchmark::DoNotOptimize(result.pixels.buffer);
        hostsim::ReleaseOwned(result.pixels);
    }
};

// The layer pass is a difference of two calls, and at 256 x 256 the fixed
// cost of a call (creating and clearing the canvas, copying the background)
// is as large as the pass itself. Subtracting the fastest background run
// from the fastest [background, layer] run of separate benchmarks turns
// machine load into error of either sign, and a slow moment in the
// background run once made a pass look faster than the memory could move
// its bytes. So every iteration here times the background alone, one layer
// and the 8-layer stack back to back on the same content, in a rotating
// order so that none is always the one with warm caches, and keeps the
// differences of that iteration. A disturbance then lands in one pair, not
// in one whole configuration, and the median of the pairs ignores it. The
// median, not the minimum: the smallest difference is the pair whose
// background call happened to be slow, biased towards too fast. pixman's
// pass on the same pixels and the bandwidth kernel join the rotation, so
// that the ratios are taken within an iteration too: on a machine shared
// with other work, figures from separate runs differed by a factor of two.
struct Paired {
    std::vector<double> one, stack;  // seconds of one layer, of the kStack layers
    // Per iteration, pixman's pass and the bandwidth kernel, timed in the
    // same rotation, as ratios to that iteration's layer pass.
    std::vector<double> vsPixman, vsLimit;
};
std::map<std::string, Paired> gPaired;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

double TimeCall(Stack& s) {
    const auto start = std::chrono::steady_clock::now();
    s.Run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---------------------------------------------------------------- pixman

std::vector<uint32_t> Premultiplied(const std::vector<uint32_t>& px) {
    std::vector<uint32_t> out(px.size());
    for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t p = px[i], a = p >> 24;
        auto m = [&](uint32_t c) { return (c * a + 127u) / 255u; };
        // a8r8g8b8: blue in the low byte; which channel goes where does not
        // change the work.
        out[i] = a << 24 | m(p & 255u) << 16 | m((p >> 8) & 255u) << 8 | m((p >> 16) & 255u);
    }
    return out;
}

void BM_Pixman(benchmark::State& state, int op, int side, ContentKind kind) {
    const Content& c = ContentFor(side, kind);
    std::vector<uint32_t> src = Premultiplied(c.layers[0]);
    const std::vector<uint32_t> first = Premultiplied(c.background);
    std::vector<uint32_t> dst = first;
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, src.data(), side * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, dst.data(), side * 4);
    // An opaque destination stays opaque under every operator, so
    // compositing into it again keeps the work of the first pass; a
    // half-transparent one is restored, untimed, before every pass.
    const bool restore = kind == kSpriteOverHalf;
    for (auto _ : state) {
        if (restore) {
            state.PauseTiming();
            std::memcpy(dst.data(), first.data(), dst.size() * 4);
            state.ResumeTiming();
        }
        pixman_image_composite32(pixman_op_t(op), s, nullptr, d, 0, 0, 0, 0, 0, 0, side, side);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}

// ---------------------------------------------------------------- the limit

// Streams what a layer pass moves: reads the layer and the canvas, writes
// the canvas. Built for the widest vectors the processor has.
__attribute__((target("avx2"), noinline)) void StreamAvx2(const uint32_t* a, uint32_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) b[i] = a[i] ^ b[i];
}
__attribute__((noinline)) void StreamBase(const uint32_t* a, uint32_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) b[i] = a[i] ^ b[i];
}

void BM_Bandwidth(benchmark::State& state, int side) {
    const Content& c = ContentFor(side, kSprite);
    std::vector<uint32_t> dst = c.background;
    const bool avx2 = __builtin_cpu_supports("avx2");
    for (auto _ : state) {
        (avx2 ? StreamAvx2 : StreamBase)(c.layers[0].data(), dst.data(), dst.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}

// ---------------------------------------------------------------- layer pass

// The layers are the content's layers in the mode; the 8-layer stack only
// with withStack set. Samples of every run and repetition of one name are
// pooled in gPaired[key]; the counters show the medians pooled so far.
void BM_LayerPass(benchmark::State& state, const std::string& key, int32_t level, int32_t mode, int pixmanOp,
                  int side, ContentKind kind, bool withStack) {
    const Content& c = ContentFor(side, kind);
    BR::OverrideForTesting(level);
    Stack stacks[3];
    for (int k = 0; k < 3; ++k) {
        stacks[k].level = level;
        stacks[k].Add(c.background, side, 0);
        const int layers = k == 0 ? 0 : k == 1 ? 1 : kStack;
        for (int i = 0; i < layers; ++i) stacks[k].Add(c.layers[i], side, mode);
        stacks[k].Seal();
    }
    // pixman on the same pixels, its destination restored before each pass
    // (untimed); the bandwidth kernel on copies of the layer and canvas.
    std::vector<uint32_t> src = Premultiplied(c.layers[0]);
    const std::vector<uint32_t> first = Premultiplied(c.background);
    std::vector<uint32_t> dst = first, streamed = c.background;
    pixman_image_t* ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, src.data(), side * 4);
    pixman_image_t* pd = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, dst.data(), side * 4);
    const bool avx2 = __builtin_cpu_supports("avx2");
    auto since = [](std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    // 0 background, 1 one layer, 2 the stack, 3 pixman, 4 the limit.
    bool runs[5] = {true, true, withStack, pixmanOp >= 0, true};
    Paired& out = gPaired[key];
    int turn = 0;
    for (auto _ : state) {
        double t[5] = {0, 0, 0, 0, 0};
        for (int k = 0; k < 5; ++k) {
            const int which = (turn + k) % 5;
            if (!runs[which]) continue;
            if (which <= 2) {
                t[which] = TimeCall(stacks[which]);
            } else if (which == 3) {
                std::memcpy(dst.data(), first.data(), dst.size() * 4);
                const auto t0 = std::chrono::steady_clock::now();
                pixman_image_composite32(pixman_op_t(pixmanOp), ps, nullptr, pd, 0, 0, 0, 0, 0, 0, side, side);
                benchmark::ClobberMemory();
                t[3] = since(t0);
            } else {
                const auto t0 = std::chrono::steady_clock::now();
                (avx2 ? StreamAvx2 : StreamBase)(c.layers[0].data(), streamed.data(), streamed.size());
                benchmark::ClobberMemory();
                t[4] = since(t0);
            }
        }
        ++turn;
        const double one = t[1] - t[0];
        out.one.push_back(one);
        if (withStack) out.stack.push_back(t[2] - t[0]);
        if (runs[3]) out.vsPixman.push_back(t[3] / one);
        out.vsLimit.push_back(t[4] / one);
    }
    pixman_image_unref(ps);
    pixman_image_unref(pd);
    BR::OverrideForTesting(-1);
    const double pixels = double(side) * side;
    const double one = Median(out.one), stack = Median(out.stack);
    state.counters["layer_Mpix/s"] = one > 0 ? pixels / one / 1e6 : 0;
    if (withStack) state.counters["stack_Mpix/s"] = stack > 0 ? pixels * kStack / stack / 1e6 : 0;
}

// ---------------------------------------------------------------- row kernels

void BM_Kernel(benchmark::State& state, layerblend::BlendRows::RowFn row, int side, ContentKind kind) {
    const Content& c = ContentFor(side, kind);
    std::vector<uint32_t> canvas = c.background;
    const auto* src = reinterpret_cast<const layerblend::Pixel32*>(c.layers[0].data());
    for (auto _ : state) {
        // A pass can leave canvas alpha 254 (or change a half-transparent
        // canvas), so every pass starts from the same canvas, restored
        // untimed.
        state.PauseTiming();
        std::memcpy(canvas.data(), c.background.data(), canvas.size() * 4);
        state.ResumeTiming();
        row(src, reinterpret_cast<layerblend::Pixel32*>(canvas.data()), int32_t(canvas.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}

// ---------------------------------------------------------------- entries

void BM_PixelEntry(benchmark::State& state, LAYERBLEND_FORM_Pixel fn) {
    const Content& c = ContentFor(256, kSprite);
    const auto* b = reinterpret_cast<const Pixel32*>(c.background.data());
    const auto* s = reinterpret_cast<const Pixel32*>(c.layers[0].data());
    const size_t n = c.background.size();
    std::vector<Pixel32> out(n);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) fn(&b[i], &s[i], &out[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

void BM_ChannelEntry(benchmark::State& state, LAYERBLEND_FORM_Channel fn) {
    uint32_t acc = 0;
    for (auto _ : state) {
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t s = 0; s < 256; ++s) acc += fn(b, s);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}

void BM_Flip(benchmark::State& state, int side) {
    std::vector<uint32_t> px = ContentFor(side, kSprite).layers[0];
    const int32_t size[2] = {side, side};
    for (auto _ : state) {
        As<LAYERBLEND_FORM_Flip>(Api().PixelBufferUtils_FlipVertically)(reinterpret_cast<Pixel32*>(px.data()), int32_t(px.size()), size);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(px.size()));
}

void BM_ScaleAlpha(benchmark::State& state, int side) {
    std::vector<uint32_t> px = ContentFor(side, kSprite).layers[0];
    NativeArray view = hostsim::MakeView(px.data(), int32_t(px.size()));
    for (auto _ : state) {
        As<LAYERBLEND_FORM_ScaleAlpha>(Api().PixelBufferUtils_ScaleAlpha)(&view, 1.0f);  // keeps the content
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(px.size()));
}

void BM_IsFullyTransparent(benchmark::State& state, int side) {
    std::vector<uint32_t> px(size_t(side) * side, 0x00FFFFFFu);  // worst case: reads every pixel
    NativeArray view = hostsim::MakeView(px.data(), int32_t(px.size()));
    for (auto _ : state) benchmark::DoNotOptimize(As<LAYERBLEND_FORM_Transparency>(Api().PixelBufferUtils_IsFullyTransparent)(&view));
    state.SetItemsProcessed(state.iterations() * int64_t(px.size()));
}

// ---------------------------------------------------------------- report

// Seconds per iteration of every finished run, by name: the fastest of its
// repetitions, which is the one least disturbed by whatever else the
// machine was doing.
std::map<std::string, double> gSeconds;

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate) shown.push_back(r);
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.run_name.function_name;
            const double seconds = r.GetAdjustedRealTime() / 1e9;  // time unit: ns
            auto it = gSeconds.find(name);
            if (it == gSeconds.end() || seconds < it->second) gSeconds[name] = seconds;
        }
        // With repetitions only their summaries are printed.
        ConsoleReporter::ReportRuns(shown.empty() ? runs : shown);
    }
};

bool Has(const std::string& name) { return gSeconds.count(name) != 0; }

// Megapixels per second of pixels processed in the given seconds, or 0.
double Mpix(double pixels, double seconds) { return seconds > 0 ? pixels / seconds / 1e6 : 0; }

std::string Num(double v, const char* fmt = "%.0f") {
    if (v <= 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The contents a size is measured on: every content at 2048, sprite-like
// alone at 256.
std::vector<ContentKind> ContentsAt(int side) {
    if (side != 2048) return {kSprite};
    return {kSprite, kFine, kPartial, kSpriteOverHalf, kOpaque};
}

// The layer passes of one (size, content, mode): the exported entry, then
// one per level named by --level; each with the level it ran at.
struct Pass {
    std::string prefix;  // "lb" or "lb@<level>"
    int32_t level;       // -1 for the exported entry
    const char* levelName;
};
std::vector<Pass> Passes() {
    std::vector<Pass> passes = {{"lb", -1, ChosenLevel()}};
    for (BR::Level l : gLevels) passes.push_back({std::string("lb@") + BR::Name(l), int32_t(l), BR::Name(l)});
    return passes;
}
bool ModeRuns(ContentKind kind, const Mode& m) { return kind != kOpaque || m.value == 0; }

void PrintTable() {
    for (int side : kSizes) {
        const double pixels = double(side) * side;
        const std::string sz = std::to_string(side);
        const double limit = Has("limit/" + sz) ? Mpix(pixels, gSeconds["limit/" + sz]) : 0;
        std::printf("\n%d x %d, one layer over a filled canvas (Mpix/s; the layer pass alone; level: the row kernels';\n"
                    "pixman and limit: their fastest separate runs; the ratios: medians of ratios within one iteration)\n",
                    side, side);
        std::printf("%-11s %-11s %-7s %10s %10s %10s %9s %9s %12s %9s\n", "content", "mode", "level", "layerblend",
                    "pixman", "limit", "lb/pixman", "lb/limit", "8-stack/lay", "8 vs 1");
        for (ContentKind kind : ContentsAt(side)) {
            for (const Mode& m : kModes) {
                if (!ModeRuns(kind, m)) continue;
                const std::string tail = sz + "/" + kContentNames[kind] + "/" + m.name;
                const std::string px = "pixman/" + tail;
                const double pm = Has(px) ? Mpix(pixels, gSeconds[px]) : 0;
                for (const Pass& pass : Passes()) {
                    const std::string key = pass.prefix + "/" + tail;
                    double lb = 0, lb8 = 0;
                    if (gPaired.count(key)) {
                        lb = Mpix(pixels, Median(gPaired[key].one));
                        lb8 = Mpix(pixels * kStack, Median(gPaired[key].stack));
                    }
                    if (lb == 0 && (pm == 0 || pass.level >= 0)) continue;
                    // The ratios are the medians of the per-iteration ratios
                    // (see Paired), not quotients of the separate figures.
                    const Paired* paired = gPaired.count(key) ? &gPaired[key] : nullptr;
                    const double rp = paired ? Median(paired->vsPixman) : 0, rl = paired ? Median(paired->vsLimit) : 0;
                    const std::string vsPixman = m.vsLimitOnly ? "n/a" : Num(rp, "%.2f");
                    std::printf("%-11s %-11s %-7s %10s %10s %10s %9s %9s %12s %9s\n", kContentNames[kind], m.name,
                                pass.levelName, Num(lb).c_str(), Num(pm).c_str(), Num(limit).c_str(), vsPixman.c_str(),
                                Num(rl, "%.2f").c_str(), Num(lb8).c_str(),
                                Num(lb > 0 && lb8 > 0 ? lb8 / lb : 0, "%.2f").c_str());
                }
            }
        }
    }

    for (int side : kSizes) {
        for (ContentKind kind : ContentsAt(side)) {
            std::printf("\nRow kernels per instruction set, %s, %d x %d in place (Mpix/s)\n", kContentNames[kind], side,
                        side);
            std::printf("%-11s", "mode");
            for (int l = 0; l < BR::kLevelCount; ++l) std::printf(" %9s", BR::Name(BR::Level(l)));
            std::printf(" %12s %12s\n", "sse41/avx2", "avx2/avx512");
            for (const Mode& m : kModes) {
                if (!ModeRuns(kind, m)) continue;
                double v[BR::kLevelCount] = {};
                for (int l = 0; l < BR::kLevelCount; ++l) {
                    const std::string n = std::string("kernel/") + BR::Name(BR::Level(l)) + "/" + kContentNames[kind] +
                                          "/" + m.name + "/" + std::to_string(side);
                    if (Has(n)) v[l] = Mpix(double(side) * side, gSeconds[n]);
                }
                std::printf("%-11s", m.name);
                for (int l = 0; l < BR::kLevelCount; ++l) std::printf(" %9s", Num(v[l]).c_str());
                std::printf(" %12s %12s\n", Num(v[1] > 0 && v[2] > 0 ? v[1] / v[2] : 0, "%.2f").c_str(),
                            Num(v[2] > 0 && v[3] > 0 ? v[2] / v[3] : 0, "%.2f").c_str());
            }
        }
    }
}

// ---------------------------------------------------------------- memory

int MeasureMemory() {
    const int side = 2048;
    const Content& c = ContentFor(side, kSprite);
    Stack s;
    s.Add(c.background, side, 0);
    for (int i = 0; i < kStack; ++i) s.Add(c.layers[i], side, 1);
    s.Seal();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    CompositeResult result;
    As<LAYERBLEND_FORM_Composite>(Api().Compositing_CompositeLayers)(&s.pixelView, &s.rectView, &s.modeView, &result);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double mib = 1024.0 * 1024.0;
    const double inputs = double(kStack + 1) * side * side * 4 / mib;
    const double canvas = double(side) * side * 4 / mib;
    std::printf("8-layer 2048 x 2048 composite (9 layers with the background):\n");
    std::printf("  inputs held by the benchmark: %.1f MiB, canvas: %.1f MiB, sum %.1f MiB\n", inputs, canvas,
                inputs + canvas);
    std::printf("  peak resident before the call: %.1f MiB, after: %.1f MiB (growth %.1f MiB)\n",
                before.ru_maxrss / 1024.0, after.ru_maxrss / 1024.0, (after.ru_maxrss - before.ru_maxrss) / 1024.0);
    std::printf("  blocks live in the host after the call: %lld (%.1f MiB)\n", (long long)hostsim::LiveBlocks(),
                hostsim::LiveBytes() / mib);
    hostsim::ReleaseOwned(result.pixels);
    return 0;
}

void Register() {
    const LayerblendApi& api = Api();
    const bool composite = api.Compositing_CompositeLayers != nullptr;
    for (int side : kSizes) {
        const std::string sz = std::to_string(side);
        for (ContentKind kind : ContentsAt(side)) {
            for (const Mode& m : kModes) {
                if (!ModeRuns(kind, m)) continue;
                const std::string tail = sz + "/" + kContentNames[kind] + "/" + m.name;
                // The 8-layer stack on sprite content only.
                for (const Pass& pass : Passes()) {
                    if (pass.level < 0 && !composite) continue;
                    const std::string key = pass.prefix + "/" + tail;
                    benchmark::RegisterBenchmark(key.c_str(), BM_LayerPass, key, pass.level, m.value,
                                                 m.vsLimitOnly ? -1 : m.pixmanOp, side, kind, kind == kSprite);
                }
                if (m.pixmanOp >= 0)
                    benchmark::RegisterBenchmark(("pixman/" + tail).c_str(), BM_Pixman, m.pixmanOp, side, kind);
            }
        }
        benchmark::RegisterBenchmark(("limit/" + sz).c_str(), BM_Bandwidth, side);
    }

    for (int l = 0; l < BR::kLevelCount; ++l) {
        const BR::Table* t = BR::TableFor(BR::Level(l));
        if (t == nullptr || !BR::Supported(BR::Level(l))) continue;
        for (int side : kSizes)
            for (ContentKind kind : ContentsAt(side))
                for (const Mode& m : kModes)
                    if (ModeRuns(kind, m) && t->rows[m.value] != nullptr)
                        benchmark::RegisterBenchmark((std::string("kernel/") + BR::Name(BR::Level(l)) + "/" +
                                                      kContentNames[kind] + "/" + m.name + "/" + std::to_string(side))
                                                         .c_str(),
                                                     BM_Kernel, t->rows[m.value], side, kind);
    }

#define LB_PIXEL_ENTRY(hash, group, op, form) \
    if (std::string(#form) == "Pixel" && api.group##_##op != nullptr) \
        benchmark::RegisterBenchmark("entry/" #group "/" #op, BM_PixelEntry, As<LAYERBLEND_FORM_Pixel>(api.group##_##op));
#define LB_CHANNEL_ENTRY(hash, group, op, form) \
    if (std::string(#form) == "Channel" && api.group##_##op != nullptr) \
        benchmark::RegisterBenchmark("entry/" #group "/" #op, BM_ChannelEntry, As<LAYERBLEND_FORM_Channel>(api.group##_##op));
    LAYERBLEND_EXPORT_TABLE(LB_PIXEL_ENTRY)
    LAYERBLEND_EXPORT_TABLE(LB_CHANNEL_ENTRY)

    for (int side : kSizes) {
        const std::string sz = std::to_string(side);
        if (api.PixelBufferUtils_FlipVertically) benchmark::RegisterBenchmark(("util/FlipVertically/" + sz).c_str(), BM_Flip, side);
        if (api.PixelBufferUtils_ScaleAlpha) benchmark::RegisterBenchmark(("util/ScaleAlpha/" + sz).c_str(), BM_ScaleAlpha, side);
        if (api.PixelBufferUtils_IsFullyTransparent)
            benchmark::RegisterBenchmark(("util/IsFullyTransparent/" + sz).c_str(), BM_IsFullyTransparent, side);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // An engine's allocator reuses freed blocks; glibc would hand every
    // 16 MiB canvas back to the system and fault it in again on each call.
    // 32 MiB is the largest threshold glibc accepts.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);

    hostsim::Load().Initialize();
    // The linked objects too, for the layer passes at a named level.
    layerblend::ResolveHostServices(&hostsim::Resolve);
    hostsim::SetLogging(false);
    // --level=NAME[,NAME...] is this program's own; the rest go to Google
    // Benchmark.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* const flag = "--level=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        std::string list = std::string(argv[i] + std::strlen(flag)) + ",";
        for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
            const std::string name = list.substr(at, comma - at);
            bool known = false;
            for (int l = 0; l < BR::kLevelCount; ++l) {
                if (name != "all" && name != BR::Name(BR::Level(l))) continue;
                known = true;
                if (!BR::Supported(BR::Level(l))) {
                    if (name == "all") continue;
                    std::fprintf(stderr, "level %s is not compiled in or not supported by this processor\n", name.c_str());
                    return 2;
                }
                if (std::find(gLevels.begin(), gLevels.end(), BR::Level(l)) == gLevels.end())
                    gLevels.push_back(BR::Level(l));
            }
            if (!known) {
                std::fprintf(stderr, "unknown level %s (base, sse41, avx2, avx512 or all)\n", name.c_str());
                return 2;
            }
        }
    }
    argc = kept;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--memory") == 0) {
            if (Api().Compositing_CompositeLayers == nullptr) {
                std::printf("CompositeLayers is not in this library yet\n");
                return 0;
            }
            return MeasureMemory();
        }

    benchmark::Initialize(&argc, argv);
    Register();
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable();
    benchmark::Shutdown();
    return 0;
}
