// The native half of tools/bench.mjs: times one CompositeLayers call of the
// native library (LAYERBLEND_LIBRARY) on the stack the JavaScript blend
// makes (backdrop with Normal, source on top with a mode, a rectangle of
// the picture's size past them), with the stand-in host. Reads the two
// pictures' RGBA bytes from files; prints the call's time in milliseconds
// for each round, one per line.
// Usage: composite_timing BACKDROP.rgba SOURCE.rgba WIDTH HEIGHT MODE ROUNDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "host.h"
#include "loader.h"

int main(int argc, char** argv) {
    if (argc != 7) return 64;
    auto read = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<char> backdrop = read(argv[1]), source = read(argv[2]);
    const int32_t width = std::atoi(argv[3]), height = std::atoi(argv[4]), mode = std::atoi(argv[5]);
    const int rounds = std::atoi(argv[6]);
    const hostsim::Library& lib = hostsim::Load();
    lib.Initialize();
    hostsim::SetLogging(false);
    // The layer buffers' rows from the top: the library's largest y first.
    uint64_t addresses[2] = {uint64_t(uintptr_t(backdrop.data())), uint64_t(uintptr_t(source.data()))};
    IntRect rects[3] = {{0, 0, width, height}, {0, 0, width, height}, {0, 0, width, height}};
    int32_t modes[2] = {0, mode};
    for (int r = 0; r < rounds; ++r) {
        NativeArray p = hostsim::MakeView(addresses, 2), q = hostsim::MakeView(rects, 3), m = hostsim::MakeView(modes, 2);
        CompositeResult result{};
        const auto t = std::chrono::steady_clock::now();
        lib.api.Compositing_CompositeLayers(&p, &q, &m, &result);
        const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - t;
        std::printf("%.3f\n", ms.count());
        hostsim::ReleaseOwned(result.pixels);
    }
    return 0;
}
