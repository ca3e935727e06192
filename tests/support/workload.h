// The determinism workload: its generators and the cases of every argument
// form, shared by the digest test and by the Windows loader, which checks
// the same committed digests on the x64 DLL. Views come from the stand-in
// host (hostsim), which both link.
//
// Every case draws its inputs from its own generator, seeded by its entry's
// position in the export table and its number, so that any case can be run
// on its own.
#pragma once

#include <layerblend/layerblend.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host.h"
#include "support/values.h"

namespace workload {


struct DigestRow {
    const char* entry;   // group_operation, as in LayerblendApi
    uint64_t digest;     // 0 while the entry is not built
    const char* chunks;  // one check byte per chunk, in hex; "" while not built
};

constexpr int kChunks = 64;

// SplitMix64: small, fast, and the same sequence everywhere.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
    int32_t Between(int32_t lo, int32_t hi) { return lo + int32_t(Below(uint32_t(hi - lo + 1))); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
};

// Channels lean towards 0 and 255, where most special cases of the blends sit.
inline uint8_t RandomChannel(Rng& rng) {
    switch (rng.Below(8)) {
        case 0: return 0;
        case 1: return 255;
        default: return uint8_t(rng.Next());
    }
}

// One pixel in eight is the empty pixel, which switches a blend's frame.
inline Pixel32 RandomPixel(Rng& rng) {
    if (rng.OneIn(8)) return Px(0, 0, 0, 0);
    return Pixel32{RandomChannel(rng), RandomChannel(rng), RandomChannel(rng), RandomChannel(rng)};
}

// Channel arguments are 32-bit words of which only the low byte counts: the
// upper bits are often set.
inline uint32_t RandomChannelWord(Rng& rng) {
    const uint32_t low = RandomChannel(rng);
    return rng.OneIn(2) ? low : (uint32_t(rng.Next()) & 0xFFFFFF00u) | low;
}

inline float RandomFloat(Rng& rng) {
    static const uint32_t kSpecial[] = {
        0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x3F000000u, 0x7F800000u, 0xFF800000u,
        0x7FC00000u, 0xFFC00001u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu, 0x3F800001u, 0x3F7FFFFFu,
        0x3E99999Au, 0x3F170A3Du, 0x3DE147AEu, 0x3B808081u,
    };
    switch (rng.Below(8)) {
        case 0: return float(rng.Next() >> 40) * 0x1p-24f;                      // [0, 1)
        case 1: return float(int32_t(rng.Next() >> 40) - (1 << 23)) * 0x1p-22f;  // [-2, 2)
        case 2: return BitsFloat(uint32_t(rng.Next()));                          // any pattern
        case 3: return BitsFloat(kSpecial[rng.Below(sizeof kSpecial / sizeof kSpecial[0])]);
        default: return float(RandomChannel(rng)) / 255.0f;                     // a channel's unit value
    }
}

inline int32_t RandomCoordinate(Rng& rng) {
    switch (rng.Below(8)) {
        case 0: return INT32_MIN + rng.Between(0, 4);
        case 1: return INT32_MAX - rng.Between(0, 4);
        case 2: return int32_t(uint32_t(rng.Next()));
        case 3: case 4: return rng.Between(-1000, 1000);
        default: return rng.Between(-8, 8);
    }
}

inline IntRect RandomRect(Rng& rng) {
    return IntRect{RandomCoordinate(rng), RandomCoordinate(rng), RandomCoordinate(rng), RandomCoordinate(rng)};
}

// The outputs of one case, and its description when it is being replayed.
struct Sink {
    Digest digest;
    std::ostringstream* trace = nullptr;

    void Word(uint32_t w) { digest.Add(w); }
    void Float(float v) { digest.Add(v != v ? 0x7FC00000u : FloatBits(v)); }
    void Pixel(const Pixel32& p) { digest.Add(::Word(p)); }
    void Rect(const IntRect& r) {
        Word(uint32_t(r.x)), Word(uint32_t(r.y)), Word(uint32_t(r.width)), Word(uint32_t(r.height));
    }
    template <class... T>
    void Say(const T&... parts) {
        if (trace) ((*trace << parts), ...);
    }
};

inline std::string Hex(float v) {
    char b[48];
    std::snprintf(b, sizeof b, "%.9g [0x%08X]", double(v), FloatBits(v));
    return b;
}

// One overload per argument form: how many cases, and what one case does.

inline int CaseCount(LAYERBLEND_FORM_Pixel) { return 32768; }
inline void RunCase(LAYERBLEND_FORM_Pixel f, Rng& rng, Sink& out) {
    const Pixel32 b = RandomPixel(rng), s = RandomPixel(rng);
    Pixel32 r = FromWord(uint32_t(rng.Next()));  // stale content must not show
    f(&b, &s, &r);
    out.Pixel(r);
    out.Say("backdrop ", b, " source ", s, " -> ", r);
}

inline int CaseCount(LAYERBLEND_FORM_Channel) { return 4096; }
inline void RunCase(LAYERBLEND_FORM_Channel f, Rng& rng, Sink& out) {
    const uint32_t b = RandomChannelWord(rng), s = RandomChannelWord(rng);
    const uint8_t r = f(b, s);
    out.Word(r);
    out.Say(std::hex, "backdrop 0x", b, " source 0x", s, std::dec, " -> ", int(r));
}

inline int CaseCount(LAYERBLEND_FORM_Channel32) { return 4096; }
inline void RunCase(LAYERBLEND_FORM_Channel32 f, Rng& rng, Sink& out) {
    const uint32_t b = RandomChannelWord(rng), s = RandomChannelWord(rng);
    const uint32_t r = f(b, s);
    out.Word(r);
    out.Say(std::hex, "backdrop 0x", b, " source 0x", s, std::dec, " -> ", r);
}

inline int CaseCount(LAYERBLEND_FORM_Rgb) { return 4096; }
inline void RunCase(LAYERBLEND_FORM_Rgb f, Rng& rng, Sink& out) {
    const float r = RandomFloat(rng), g = RandomFloat(rng), b = RandomFloat(rng);
    const float v = f(r, g, b);
    out.Float(v);
    out.Say("(", Hex(r), ", ", Hex(g), ", ", Hex(b), ") -> ", Hex(v));
}

inline int CaseCount(LAYERBLEND_FORM_RgbInPlace) { return 4096; }
inline void RunCase(LAYERBLEND_FORM_RgbInPlace f, Rng& rng, Sink& out) {
    float r = RandomFloat(rng), g = RandomFloat(rng), b = RandomFloat(rng);
    out.Say("(", Hex(r), ", ", Hex(g), ", ", Hex(b), ") -> ");
    f(&r, &g, &b);
    out.Float(r), out.Float(g), out.Float(b);
    out.Say("(", Hex(r), ", ", Hex(g), ", ", Hex(b), ")");
}

inline int CaseCount(LAYERBLEND_FORM_RgbInPlaceValue) { return 4096; }
inline void RunCase(LAYERBLEND_FORM_RgbInPlaceValue f, Rng& rng, Sink& out) {
    float r = RandomFloat(rng), g = RandomFloat(rng), b = RandomFloat(rng);
    const float value = RandomFloat(rng);
    out.Say("(", Hex(r), ", ", Hex(g), ", ", Hex(b), ") value ", Hex(value), " -> ");
    f(&r, &g, &b, value);
    out.Float(r), out.Float(g), out.Float(b);
    out.Say("(", Hex(r), ", ", Hex(g), ", ", Hex(b), ")");
}

inline int CaseCount(LAYERBLEND_FORM_Select) { return 4096; }
inline void RunCase(LAYERBLEND_FORM_Select f, Rng& rng, Sink& out) {
    float v[2] = {RandomFloat(rng), 0.0f};
    v[1] = rng.OneIn(4) ? v[0] : RandomFloat(rng);  // equal values pick a side too
    const float* chosen = f(&v[0], &v[1]);
    const uint32_t which = chosen == &v[0] ? 0u : chosen == &v[1] ? 1u : 2u;
    out.Word(which);
    out.Float(v[0]), out.Float(v[1]);
    out.Say("a ", Hex(v[0]), " b ", Hex(v[1]), " -> ", which == 0 ? "a" : which == 1 ? "b" : "neither");
}

inline int CaseCount(LAYERBLEND_FORM_Union) { return 4096; }
inline void RunCase(LAYERBLEND_FORM_Union f, Rng& rng, Sink& out) {
    IntRect target = RandomRect(rng);
    const IntRect other = RandomRect(rng);
    out.Say("target ", target, " other ", other, " -> ");
    f(&target, &other);
    out.Rect(target);
    out.Say(target);
}

// The forms that take views: the stand-in host makes the views and releases
// the canvas.
inline int CaseCount(LAYERBLEND_FORM_Bounds) { return 2048; }
inline void RunCase(LAYERBLEND_FORM_Bounds f, Rng& rng, Sink& out) {
    std::vector<IntRect> rects(rng.Between(1, 8));
    for (IntRect& r : rects) r = RandomRect(rng);
    const NativeArray view = hostsim::MakeView(rects.data(), int32_t(rects.size()));
    IntRect bounds = RandomRect(rng);
    f(&view, &bounds);
    out.Rect(bounds);
    for (const IntRect& r : rects) out.Say(r, " ");
    out.Say("-> ", bounds);
}

inline int CaseCount(LAYERBLEND_FORM_Transparency) { return 2048; }
inline void RunCase(LAYERBLEND_FORM_Transparency f, Rng& rng, Sink& out) {
    std::vector<Pixel32> pixels(rng.Between(0, 12));
    for (Pixel32& p : pixels) {
        p = RandomPixel(rng);
        if (!rng.OneIn(6)) p.a = 0;  // mostly transparent, colour kept
    }
    const NativeArray view = hostsim::MakeView(pixels.data(), int32_t(pixels.size()));
    const uint8_t answer = f(&view);
    out.Word(answer);
    for (const Pixel32& p : pixels) out.Say(p, " ");
    out.Say("-> ", int(answer));
}

inline int CaseCount(LAYERBLEND_FORM_Flip) { return 1024; }
inline void RunCase(LAYERBLEND_FORM_Flip f, Rng& rng, Sink& out) {
    const int32_t size[2] = {rng.Between(0, 7), rng.Between(0, 7)};
    std::vector<Pixel32> pixels(size_t(size[0] * size[1]));
    for (Pixel32& p : pixels) p = RandomPixel(rng);
    // With a zero side the length is never looked at.
    const int32_t length = pixels.empty() ? rng.Between(-4, 4) : int32_t(pixels.size());
    f(pixels.empty() ? nullptr : pixels.data(), length, size);
    out.Say("width ", size[0], " height ", size[1], " length ", length, " ->");
    for (const Pixel32& p : pixels) out.Pixel(p), out.Say(" ", p);
}

inline int CaseCount(LAYERBLEND_FORM_ScaleAlpha) { return 2048; }
inline void RunCase(LAYERBLEND_FORM_ScaleAlpha f, Rng& rng, Sink& out) {
    std::vector<Pixel32> pixels(rng.Between(0, 12));
    for (Pixel32& p : pixels) p = RandomPixel(rng);
    const float opacity = rng.OneIn(2) ? float(rng.Between(0, 256)) / 256.0f : RandomFloat(rng);
    const NativeArray view = hostsim::MakeView(pixels.data(), int32_t(pixels.size()));
    for (const Pixel32& p : pixels) out.Say(p, " ");
    f(&view, opacity);
    out.Say("opacity ", Hex(opacity), " ->");
    for (const Pixel32& p : pixels) out.Pixel(p), out.Say(" ", p);
}

// Every mode value, the out-of-range ones included, comes up in turn.
inline const int32_t kModeValues[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                               19, 1000, INT32_MIN, INT32_MAX};
inline constexpr uint32_t kModeCount = sizeof kModeValues / sizeof kModeValues[0];

inline int CaseCount(LAYERBLEND_FORM_Composite) { return 2048; }
inline void RunCase(LAYERBLEND_FORM_Composite f, Rng& rng, Sink& out) {
    const int layers = rng.Between(1, 4);
    const int extraRects = rng.OneIn(8) ? 1 : 0;  // widens the canvas, draws nothing
    const uint32_t firstMode = rng.Below(kModeCount);
    std::vector<std::vector<Pixel32>> buffers(layers);
    std::vector<uint64_t> addresses(layers);
    std::vector<IntRect> rects(layers + extraRects);
    std::vector<int32_t> modes(layers);
    for (int i = 0; i < layers + extraRects; ++i) {
        // Sizes are never negative here, so the canvas area is never negative.
        // Some rows are wide enough for the vector row kernels' full width.
        const int32_t width = rng.OneIn(4) ? rng.Between(7, 24) : rng.Between(0, 6);
        rects[i] = IntRect{rng.Between(-4, 4), rng.Between(-4, 4), width, rng.Between(0, 6)};
        if (i >= layers) continue;
        modes[i] = kModeValues[(firstMode + 7u * uint32_t(i)) % kModeCount];
        buffers[i].resize(size_t(rects[i].width * rects[i].height));
        for (Pixel32& p : buffers[i]) p = rng.OneIn(4) ? Px(0, 0, 0, 0) : RandomPixel(rng);
        addresses[i] = buffers[i].empty() ? 0u : uint64_t(uintptr_t(buffers[i].data()));
        out.Say("layer ", i, " mode ", modes[i], " rect ", rects[i], ":");
        for (const Pixel32& p : buffers[i]) out.Say(" ", p);
        out.Say("\n");
    }
    for (int i = layers; i < layers + extraRects; ++i) out.Say("extra rect ", rects[i], "\n");
    const NativeArray pixelView = hostsim::MakeView(addresses.data(), layers);
    const NativeArray rectView = hostsim::MakeView(rects.data(), int32_t(rects.size()));
    const NativeArray modeView = hostsim::MakeView(modes.data(), layers);
    CompositeResult result{};
    f(&pixelView, &rectView, &modeView, &result);
    out.Rect(result.bounds);
    out.Word(uint32_t(result.pixels.length));
    out.Say("-> bounds ", result.bounds, " canvas");
    const Pixel32* canvas = static_cast<const Pixel32*>(result.pixels.buffer);
    for (int32_t i = 0; i < result.pixels.length; ++i) out.Pixel(canvas[i]), out.Say(" ", canvas[i]);
    hostsim::ReleaseOwned(result.pixels);
}

inline uint64_t CaseSeed(int tableIndex, int number) {
    return (uint64_t(tableIndex + 1) << 32) ^ uint64_t(number) ^ 0x6C62646967657374ull;
}

// Folds the case digests of one entry, in order, into the entry's digest and
// one check byte per chunk of cases.
struct EntryFold {
    explicit EntryFold(int cases) : perChunk(cases / kChunks) {}
    void Add(int number, uint64_t caseDigest) {
        entry.Add(uint32_t(caseDigest)), entry.Add(uint32_t(caseDigest >> 32));
        chunk.Add(uint32_t(caseDigest)), chunk.Add(uint32_t(caseDigest >> 32));
        if ((number + 1) % perChunk == 0) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", unsigned(chunk.value & 0xFFu));
            chunks += hex;
            chunk = Digest{};
        }
    }
    int perChunk;
    Digest entry;
    Digest chunk;
    std::string chunks;
};

}  // namespace workload
