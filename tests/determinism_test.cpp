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
#include "support/workload.h"

namespace {

using namespace workload;
// The forms below add their overloads to the service-free ones.
using workload::CaseCount;
using workload::RunCase;

#include "determinism_digest.inc"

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
        result.cases = cases;
        EntryFold fold(cases);
        for (int i = 0; i < cases; ++i) {
            Rng rng(CaseSeed(tableIndex, i));
            Sink sink;
            std::ostringstream trace;
            const bool replaying = replay.entry == name && i >= replay.first && i <= replay.last;
            if (replaying) sink.trace = &trace;
            RunCase(fn, rng, sink);
            if (replaying)
                std::cout << name << " case " << i << ": " << trace.str() << "\n  case digest 0x" << std::hex
                          << sink.digest.value << std::dec << std::endl;
            log.Record(name, i, sink.digest.value);
            fold.Add(i, sink.digest.value);
        }
        result.digest = fold.entry.value;
        result.chunks = fold.chunks;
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
