// A Windows host in miniature, run under Wine against the x64 DLL: loads it,
// finds every export by its exact name through GetProcAddress, initialises
// it, runs the determinism workload of every entry point against the
// committed digests (with the stand-in host's services, built for Windows),
// and lets host exceptions travel through the library's frames: a failure
// the library raises, and one thrown by the host's resolver.
// Usage: wine_loader DLL EXPECTED_EXPORTS
#include <windows.h>

#include <layerblend/layerblend.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/workload.h"

namespace {

using namespace workload;

#include "determinism_digest.inc"

int failures = 0;
void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("wine_loader: FAILED: %s\n", what.c_str());
        ++failures;
    }
}

void* Lookup(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

int resolverCalls = 0;
void* CountingResolver(const char*) {
    ++resolverCalls;
    return nullptr;
}
void* ThrowingResolver(const char* name) { throw std::runtime_error(name); }

int digestsChecked = 0;
template <class Fn>
void CheckDigest(const char* name, int tableIndex, Fn fn) {
    const DigestRow& want = kDigestRows[tableIndex];
    if (fn == nullptr || std::strcmp(want.entry, name) != 0) {
        Check(false, std::string(name) + ": not exported, or not the committed table's row");
        return;
    }
    const int cases = CaseCount(fn);
    EntryFold fold(cases);
    for (int i = 0; i < cases; ++i) {
        Rng rng(CaseSeed(tableIndex, i));
        Sink sink;
        RunCase(fn, rng, sink);
        fold.Add(i, sink.digest.value);
    }
    Check(fold.entry.value == want.digest && fold.chunks == want.chunks,
          std::string(name) + ": workload digest differs from the committed one");
    ++digestsChecked;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: wine_loader DLL EXPECTED_EXPORTS\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    if (!dll) {
        std::printf("wine_loader: cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }

    std::ifstream names(argv[2]);
    int found = 0;
    for (std::string name; std::getline(names, name);) {
        if (name.empty()) continue;
        Check(Lookup(dll, name.c_str()) != nullptr, "GetProcAddress(\"" + name + "\")");
        ++found;
    }
    Check(found > 0, "the expected export list is empty");
    // Internal names stay internal: only the .def names are exported.
    Check(Lookup(dll, "memset") == nullptr, "memset is exported");
    Check(Lookup(dll, "lb_initialize") == nullptr, "lb_initialize is exported");

    LayerblendApi api{};
    layerblend_bind(&api, &Lookup, dll);
    api.initialize(&CountingResolver);
    Check(resolverCalls == 42 * 13, "burst.initialize asked " + std::to_string(resolverCalls) + " times, not 546");

    // A transparent source lowers the backdrop by one; the second pair is a
    // float-discipline canary (fused, the colour would come out 128).
    const struct {
        Pixel32 backdrop, source, want;
    } blends[] = {
        {{1, 2, 4, 7}, {9, 9, 9, 0}, {0, 1, 3, 7}},
        {{85, 85, 85, 3}, {130, 130, 130, 1}, {127, 127, 127, 3}},
    };
    for (const auto& c : blends) {
        Pixel32 r{};
        api.PixelBlends_Normal(&c.backdrop, &c.source, &r);
        Check(r == c.want, "PixelBlends_Normal gave (" + std::to_string(r.r) + "," + std::to_string(r.g) + "," +
                                   std::to_string(r.b) + "," + std::to_string(r.a) + ")");
    }

    // The workload of every entry, with the stand-in host's services.
    hostsim::SetLogging(false);
    api.initialize(&hostsim::Resolve);
    int index = 0;
#define CHECK_DIGEST(hash, group, op, form) CheckDigest(#group "_" #op, index++, api.group##_##op);
    LAYERBLEND_EXPORT_TABLE(CHECK_DIGEST)
#undef CHECK_DIGEST
    Check(digestsChecked == LAYERBLEND_ENTRY_COUNT,
          "workload digests of " + std::to_string(digestsChecked) + " entries, not " +
              std::to_string(LAYERBLEND_ENTRY_COUNT));
    Check(hostsim::LiveBlocks() == 0, "the workload left tracked blocks alive");

    // A failure the library raises reaches the host's abort service, whose
    // exception must unwind through the library's frames back to here. A
    // DLL without unwind tables terminates the process instead.
    std::string raised;
    try {
        const NativeArray empty = hostsim::MakeView(nullptr, 0);
        IntRect out{};
        api.RectUtils_Bounds(&empty, &out);
    } catch (const hostsim::HostError& e) {
        raised = e.type + ": " + e.message;
    }
    Check(raised == "System.IndexOutOfRangeException: Index 0 is out of range of '0' Length.",
          "the failure of an empty Bounds came back as \"" + raised + "\"");

    // A C++ exception from a host callback unwinds through burst.initialize
    // back to the host, thanks to the DLL's unwind tables.
    bool caught = false;
    try {
        api.initialize(&ThrowingResolver);
    } catch (const std::runtime_error& e) {
        caught = std::strcmp(e.what(), "burst_abort") == 0;
    }
    Check(caught, "a host exception did not pass through the library's frames");

    if (failures == 0)
        std::printf("wine_loader: ok: %d exports found by name, committed digests of %d entries match\n", found,
                    digestsChecked);
    return failures == 0 ? 0 : 1;
}
