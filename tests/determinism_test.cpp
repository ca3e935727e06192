// The determinism digest: a large, fixed-seed, biased random workload through
// every exported entry point, folded into digests that are committed in
// determinism_digest.inc. The same table must hold on every compiler and
// processor the library is built for (the suite also runs for aarch64 under
// qemu), so any change in a result byte, on any target, fails here.
//
// Every case draws its inputs from its own generator, seeded by its entry's
// position in the export table and its number, so a single case can be
// replayed on its own:
//   LAYERBLEND_DIGEST_REPLAY=PixelBlends_Multiply:1234       one case
//   LAYERBLEND_DIGEST_REPLAY=PixelBlends_Multiply:1216-1279  a range
// prints the inputs and outputs of those cases. Each entry's row holds its
// 64-bit digest and one check byte per chunk of cases, so a mismatch names
// the first differing chunk. To find the exact case between two targets, run
// once on a target that matches with LAYERBLEND_DIGEST_SAVE=FILE (every
// case's digest, in order) and then on the other with
// LAYERBLEND_DIGEST_COMPARE=FILE, which names the first case that differs.
//
// Results that are NaN are folded as one canonical NaN: processors differ in
// the sign and payload bits of the NaNs they produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "support/boundary.h"

namespace {

struct DigestRow {
    const char* entry;   // group_operation, as in LayerblendApi
    uint64_t digest;     // 0 while the entry is not built
    const char* chunks;  // one check byte per chunk, in hex; "" while not built
};

#include "determinism_digest.inc"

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
uint8_t RandomChannel(Rng& rng) {
    switch (rng.Below(8)) {
        case 0: return 0;
        case 1: return 255;
        default: return uint8_t(rng.Next());
    }
}

// One pixel in eight is the empty pixel, which switches a blend's frame.
Pixel32 RandomPixel(Rng& rng) {
    if (rng.OneIn(8)) return Px(0, 0, 0, 0);
    return Pixel32{RandomChannel(rng), RandomChannel(rng), RandomChannel(rng), RandomChannel(rng)};
}

// Channel arguments are 32-bit words of which only the low byte counts: the
// upper bits are often set.
uint32_t RandomChannelWord(Rng& rng) {
    const uint32_t low = RandomChannel(rng);
    return rng.OneIn(2) ? low : (uint32_t(rng.Next()) & 0xFFFFFF00u) | low;
}

float RandomFloat(Rng& rng) {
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

int32_t RandomCoordinate(Rng& rng) {
    switch (rng.Below(8)) {
        case 0: return INT32_MIN + rng.Between(0, 4);
        case 1: return INT32_MAX - rng.Between(0, 4);
        case 2: return int32_t(uint32_t(rng.Next()));
        case 3: case 4: return rng.Between(-1000, 1000);
        default: return rng.Between(-8, 8);
    }
}

IntRect RandomRect(Rng& rng) {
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

std::string Hex(float v) {
    char b[48];
    std::snprintf(b, sizeof b, "%.9g [0x%08X]", double(v), FloatBits(v));
    return b;
}

// One overload per argument form: how many cases, and what one case does.

int CaseCount(LAYERBLEND_FORM_Pixel) { return 32768; }
void RunCase(LAYERBLEND_FORM_Pixel f, Rng& rng, Sink& out) {
    const Pixel32 b = RandomPixel(rng), s = RandomPixel(rng);
    Pixel32 r = FromWord(uint32_t(rng.Next()));  // stale content must not show
    f(&b, &s, &r);
    out.Pixel(r);
    out.Say("backdrop ", b, " source ", s, " -> ", r);
}

int CaseCount(LAYERBLEND_FORM_Channel) { return 4096; }
void RunCase(LAYERBLEND_FORM_Channel f, Rng& rng, Sink& out) {
    const uint32_t b = RandomChannelWord(rng), s = RandomChannelWord(rng);
    const uint8_t r = f(b, s);
    out.Word(r);
    out.Say(std::hex, "backdrop 0x", b, " source 0x", s, std::dec, " -> ", int(r));
}

int CaseCount(LAYERBLEND_FORM_Channel32) { return 4096; }
void RunCase(LAYERBLEND_FORM_Channel32 f, Rng& rng, Sink& out) {
    const uint32_t b = RandomChannelWord(rng), s = RandomChannelWord(rng);
    const uint32_t r = f(b, s);
    out.Word(r);
    out.Say(std::hex, "backdrop 0x", b, " source 0x", s, std::dec, " -> ", r);
}

int CaseCount(LAYERBLEND_FORM_Rgb) { return 4096; }
void RunCase(LAYERBLEND_FORM_Rgb f, Rng& rng, Sink& out) {
    const float r = RandomFloat(rng), g = RandomFloat(rng), b = RandomFloat(rng);
    const float v = f(r, g, b);
    out.Float(v);
    out.Say("(", Hex(r), ", ", Hex(g), ", ", Hex(b), ") -> ", Hex(v));
}

int CaseCount(LAYERBLEND_FORM_RgbInPlace) { return 4096; }
void RunCase(LAYERBLEND_FORM_RgbInPlace f, Rng& rng, Sink& out) {
    float r = RandomFloat(rng), g = RandomFloat(rng), b = RandomFloat(rng);
    out.Say("(", Hex(r), ", ", Hex(g), ", ", Hex(b), ") -> ");
    f(&r, &g, &b);
    out.Float(r), out.Float(g), out.Float(b);
    out.Say("(", Hex(r), ", ", Hex(g), ", ", Hex(b), ")");
}

int CaseCount(LAYERBLEND_FORM_RgbInPlaceValue) { return 4096; }
void RunCase(LAYERBLEND_FORM_RgbInPlaceValue f, Rng& rng, Sink& out) {
    float r = RandomFloat(rng), g = RandomFloat(rng), b = RandomFloat(rng);
    const float value = RandomFloat(rng);
    out.Say("(", Hex(r), ", ", Hex(g), ", ", Hex(b), ") value ", Hex(value), " -> ");
    f(&r, &g, &b, value);
    out.Float(r), out.Float(g), out.Float(b);
    out.Say("(", Hex(r), ", ", Hex(g), ", ", Hex(b), ")");
}

int CaseCount(LAYERBLEND_FORM_Select) { return 4096; }
void RunCase(LAYERBLEND_FORM_Select f, Rng& rng, Sink& out) {
    float v[2] = {RandomFloat(rng), 0.0f};
    v[1] = rng.OneIn(4) ? v[0] : RandomFloat(rng);  // equal values pick a side too
    const float* chosen = f(&v[0], &v[1]);
    const uint32_t which = chosen == &v[0] ? 0u : chosen == &v[1] ? 1u : 2u;
    out.Word(which);
    out.Float(v[0]), out.Float(v[1]);
    out.Say("a ", Hex(v[0]), " b ", Hex(v[1]), " -> ", which == 0 ? "a" : which == 1 ? "b" : "neither");
}

int CaseCount(LAYERBLEND_FORM_Union) { return 4096; }
void RunCase(LAYERBLEND_FORM_Union f, Rng& rng, Sink& out) {
    IntRect target = RandomRect(rng);
    const IntRect other = RandomRect(rng);
    out.Say("target ", target, " other ", other, " -> ");
    f(&target, &other);
    out.Rect(target);
    out.Say(target);
}

int CaseCount(LAYERBLEND_FORM_Bounds) { return 2048; }
void RunCase(LAYERBLEND_FORM_Bounds f, Rng& rng, Sink& out) {
    std::vector<IntRect> rects(rng.Between(1, 8));
    for (IntRect& r : rects) r = RandomRect(rng);
    const NativeArray view = hostsim::MakeView(rects.data(), int32_t(rects.size()));
    IntRect bounds = RandomRect(rng);
    f(&view, &bounds);
    out.Rect(bounds);
    for (const IntRect& r : rects) out.Say(r, " ");
    out.Say("-> ", bounds);
}

int CaseCount(LAYERBLEND_FORM_Transparency) { return 2048; }
void RunCase(LAYERBLEND_FORM_Transparency f, Rng& rng, Sink& out) {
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

int CaseCount(LAYERBLEND_FORM_Flip) { return 1024; }
void RunCase(LAYERBLEND_FORM_Flip f, Rng& rng, Sink& out) {
    const int32_t size[2] = {rng.Between(0, 7), rng.Between(0, 7)};
    std::vector<Pixel32> pixels(size_t(size[0] * size[1]));
    for (Pixel32& p : pixels) p = RandomPixel(rng);
    // With a zero side the length is never looked at.
    const int32_t length = pixels.empty() ? rng.Between(-4, 4) : int32_t(pixels.size());
    f(pixels.empty() ? nullptr : pixels.data(), length, size);
    out.Say("width ", size[0], " height ", size[1], " length ", length, " ->");
    for (const Pixel32& p : pixels) out.Pixel(p), out.Say(" ", p);
}

int CaseCount(LAYERBLEND_FORM_ScaleAlpha) { return 2048; }
void RunCase(LAYERBLEND_FORM_ScaleAlpha f, Rng& rng, Sink& out) {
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
const int32_t kModeValues[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                               19, 1000, INT32_MIN, INT32_MAX};
constexpr uint32_t kModeCount = sizeof kModeValues / sizeof kModeValues[0];

int CaseCount(LAYERBLEND_FORM_Composite) { return 2048; }
void RunCase(LAYERBLEND_FORM_Composite f, Rng& rng, Sink& out) {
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

// LAYERBLEND_DIGEST_REPLAY=Entry:first[-last]
struct Replay {
    std::string entry;
    long first = -1, last = -1;
};
Replay ReplayRequest() {
    Replay r;
    const char* env = std::getenv("LAYERBLEND_DIGEST_REPLAY");
    if (!env || !*env) return r;
    const std::string s(env);
    const size_t colon = s.find(':');
    if (colon == std::string::npos) return r;
    r.entry = s.substr(0, colon);
    const std::string range = s.substr(colon + 1);
    const size_t dash = range.find('-');
    r.first = std::strtol(range.c_str(), nullptr, 10);
    r.last = dash == std::string::npos ? r.first : std::strtol(range.c_str() + dash + 1, nullptr, 10);
    return r;
}

// Every case's digest in run order: saved to a file on one target, compared
// with it on another.
class CaseLog {
public:
    CaseLog() {
        if (const char* path = std::getenv("LAYERBLEND_DIGEST_SAVE"); path && *path)
            save_.open(path, std::ios::binary | std::ios::trunc);
        if (const char* path = std::getenv("LAYERBLEND_DIGEST_COMPARE"); path && *path) {
            std::ifstream in(path, std::ios::binary);
            for (uint64_t d; in.read(reinterpret_cast<char*>(&d), sizeof d);) reference_.push_back(d);
            comparing_ = true;
        }
    }
    void Record(const char* entry, int number, uint64_t digest) {
        if (save_.is_open()) save_.write(reinterpret_cast<const char*>(&digest), sizeof digest);
        if (comparing_ && !reported_ && (ordinal_ >= reference_.size() || reference_[ordinal_] != digest)) {
            reported_ = true;
            ADD_FAILURE() << "first case that differs from the saved run: " << entry << " case " << number
                          << "; replay it with LAYERBLEND_DIGEST_REPLAY=" << entry << ":" << number;
        }
        ++ordinal_;
    }

private:
    std::ofstream save_;
    std::vector<uint64_t> reference_;
    size_t ordinal_ = 0;
    bool comparing_ = false;
    bool reported_ = false;
};

struct EntryResult {
    std::string entry;
    bool built = false;
    int cases = 0;
    uint64_t digest = 0;
    std::string chunks;
};

template <class Fn>
EntryResult RunEntry(const char* name, int tableIndex, Fn fn, const Replay& replay, CaseLog& log) {
    EntryResult result;
    result.entry = name;
    if constexpr (std::is_same_v<Fn, LAYERBLEND_FORM_Pending>) {
        return result;  // not built yet: the row in exports.h says Pending
    } else {
        result.built = true;
        if (fn == nullptr) return result;  // refused by the caller
        const int cases = CaseCount(fn);
        const int perChunk = cases / kChunks;
        result.cases = cases;
        Digest entryDigest;
        Digest chunkDigest;
        for (int i = 0; i < cases; ++i) {
            Rng rng((uint64_t(tableIndex + 1) << 32) ^ uint64_t(i) ^ 0x6C62646967657374ull);
            Sink sink;
            std::ostringstream trace;
            const bool replaying = replay.entry == name && i >= replay.first && i <= replay.last;
            if (replaying) sink.trace = &trace;
            RunCase(fn, rng, sink);
            if (replaying)
                std::cout << name << " case " << i << ": " << trace.str() << "\n  case digest 0x" << std::hex
                          << sink.digest.value << std::dec << std::endl;
            log.Record(name, i, sink.digest.value);
            entryDigest.Add(uint32_t(sink.digest.value)), entryDigest.Add(uint32_t(sink.digest.value >> 32));
            chunkDigest.Add(uint32_t(sink.digest.value)), chunkDigest.Add(uint32_t(sink.digest.value >> 32));
            if ((i + 1) % perChunk == 0) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", unsigned(chunkDigest.value & 0xFFu));
                result.chunks += hex;
                chunkDigest = Digest{};
            }
        }
        result.digest = entryDigest.value;
        return result;
    }
}

std::vector<EntryResult> RunWorkload(const LayerblendApi& api) {
    const Replay replay = ReplayRequest();
    CaseLog log;
    std::vector<EntryResult> results;
    int index = 0;
#define LB_RUN_ENTRY(hash, group, op, form) \
    results.push_back(RunEntry(#group "_" #op, index++, api.group##_##op, replay, log));
    LAYERBLEND_EXPORT_TABLE(LB_RUN_ENTRY)
#undef LB_RUN_ENTRY
    return results;
}

// The whole workload's digest: every built entry's digest, in table order.
uint64_t Overall(const std::vector<EntryResult>& results) {
    Digest d;
    for (const EntryResult& r : results)
        if (r.built) d.Add(uint32_t(r.digest)), d.Add(uint32_t(r.digest >> 32));
    return d.value;
}

std::string TableText(const std::vector<EntryResult>& results) {
    std::ostringstream os;
    os << "// Committed results of the determinism workload (determinism_test.cpp):\n"
          "// the digest of the whole workload, then per entry point its digest and\n"
          "// one check byte per chunk of cases. An entry not built yet has 0 and \"\".\n"
          "// When a result changes on purpose, the test writes the new table next to\n"
          "// its binary; copy it here.\n";
    os << "constexpr uint64_t kWorkloadDigest = 0x" << std::hex << std::setw(16) << std::setfill('0')
       << Overall(results) << "ull;\n";
    os << "constexpr DigestRow kDigestRows[] = {\n";
    for (const EntryResult& r : results)
        os << "    {\"" << r.entry << "\", 0x" << std::setw(16) << r.digest << "ull, \"" << r.chunks << "\"},\n";
    os << "};\n";
    return os.str();
}

class Determinism : public BoundaryTest {};

TEST_F(Determinism, WorkloadMatchesTheCommittedDigests) {
    hostsim::SetLogging(false);  // thousands of cases; the log is not needed
    const std::vector<EntryResult> results = RunWorkload(Api());
    hostsim::SetLogging(true);

    constexpr size_t kRows = sizeof kDigestRows / sizeof kDigestRows[0];
    ASSERT_EQ(results.size(), kRows) << "the committed table has a row per entry of exports.h";
    bool differs = false;
    for (size_t i = 0; i < kRows; ++i) {
        const EntryResult& r = results[i];
        const DigestRow& want = kDigestRows[i];
        ASSERT_EQ(r.entry, want.entry) << "row " << i << " of the committed table";
        if (r.built && r.cases == 0) {
            ADD_FAILURE() << r.entry << " is built (exports.h) but the library does not export it";
            differs = true;
            continue;
        }
        if (r.digest == want.digest && r.chunks == want.chunks) continue;
        differs = true;
        if (!r.built) {
            ADD_FAILURE() << r.entry << " is Pending in exports.h but has committed digests";
        } else if (want.chunks[0] == '\0') {
            ADD_FAILURE() << r.entry << " has no committed digests yet: a new entry point's results are "
                             "pinned by copying the table this run writes (below) over "
                             "tests/determinism_digest.inc";
        } else {
            const int perChunk = r.cases / kChunks;
            size_t chunk = 0;
            const size_t common = std::min(r.chunks.size(), std::strlen(want.chunks)) / 2;
            while (chunk < common && r.chunks.compare(2 * chunk, 2, want.chunks + 2 * chunk, 2) == 0) ++chunk;
            ADD_FAILURE() << r.entry << ": digest 0x" << std::hex << r.digest << ", committed 0x" << want.digest
                          << std::dec << "; first differing chunk: cases " << chunk * perChunk << " to "
                          << (chunk + 1) * perChunk - 1 << ". Replay them with LAYERBLEND_DIGEST_REPLAY=" << r.entry
                          << ":" << chunk * perChunk << "-" << (chunk + 1) * perChunk - 1;
        }
    }
    EXPECT_EQ(Overall(results), kWorkloadDigest)
        << std::hex << "workload digest 0x" << Overall(results) << ", committed 0x" << kWorkloadDigest;
    if (differs || Overall(results) != kWorkloadDigest) {
        std::ofstream(LAYERBLEND_DIGEST_TABLE_OUT) << TableText(results);
        std::cout << "the table of this run is in " << LAYERBLEND_DIGEST_TABLE_OUT << std::endl;
    }
}

}  // namespace
