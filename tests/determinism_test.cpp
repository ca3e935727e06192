// The determinism digest: a large, fixed-seed, biased random workload through
// every exported entry point, folded into digests that are committed in
// determinism_digest.inc. The same table must hold on every compiler and
// processor the library is built for (the suite also runs for aarch64 under
// qemu, on the Windows Arm64 DLL itself as well), so any change in a result
// byte, on any target, fails here.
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
#include <vector>

#include "support/boundary.h"
#include "support/workload.h"

namespace {

using namespace workload;

#include "determinism_digest.inc"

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
    int cases = 0;
    uint64_t digest = 0;
    std::string chunks;
};

template <class Fn>
EntryResult RunEntry(const char* name, int tableIndex, Fn fn, const Replay& replay, CaseLog& log) {
    EntryResult result;
    result.entry = name;
    if (fn == nullptr) return result;  // not exported by the loaded library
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

// The whole workload's digest: every entry's digest, in table order.
uint64_t Overall(const std::vector<EntryResult>& results) {
    Digest d;
    for (const EntryResult& r : results)
        d.Add(uint32_t(r.digest)), d.Add(uint32_t(r.digest >> 32));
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
        if (r.cases == 0) {
            ADD_FAILURE() << r.entry << " is in exports.h but the library does not export it";
            differs = true;
            continue;
        }
        if (r.digest == want.digest && r.chunks == want.chunks) continue;
        differs = true;
        if (want.chunks[0] == '\0') {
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
        // A run on a deliberately altered library names its own file.
        const char* out = std::getenv("LAYERBLEND_DIGEST_TABLE_OUT");
        const std::string path = out && *out ? out : LAYERBLEND_DIGEST_TABLE_OUT;
        std::ofstream(path) << TableText(results);
        std::cout << "the table of this run is in " << path << std::endl;
    }
}

}  // namespace
