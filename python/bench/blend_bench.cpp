// The pixelwise blend of layerblend.blend from a C++ program, three ways.
// Reads the two pictures the Python benchmark wrote (raw RGBA), times five
// calls in a row of each way per round, ROUNDS rounds, and prints the
// median seconds of each:
//   package   the package's own C++ (BlendPixels: runs of CompositeLayers)
//   whole     one CompositeLayers over the whole picture, copied out
//   entries   the mode's pixel entry point called for every pixel
// all into one picture reused. Memory is set up as in the package.
//
//   python_blend_bench BACKDROP.raw SOURCE.raw MODE ROUNDS
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host.h"
#include "loader.h"
#include "pixel_blend.h"

namespace {

std::vector<Pixel32> ReadRaw(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Pixel32> pixels(bytes.size() / 4);
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
}

template <class F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: python_blend_bench BACKDROP.raw SOURCE.raw MODE ROUNDS\n");
        return 64;
    }
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    const std::vector<Pixel32> backdrop = ReadRaw(argv[1]), source = ReadRaw(argv[2]);
    const size_t n = backdrop.size();
    if (source.size() != n) {
        std::fprintf(stderr, "python_blend_bench: the pictures differ in size\n");
        return 65;
    }
    const int32_t mode = std::atoi(argv[3]);
    const int rounds = std::atoi(argv[4]);
    const hostsim::Library& lib = hostsim::Load();
    lib.Initialize();
    hostsim::SetLogging(false);
    const LayerblendApi& api = lib.api;
    std::vector<Pixel32> out(n);

    auto package = [&] { layerblend::python::BlendPixels(api, mode, backdrop.data(), source.data(), out.data(), n); };
    auto whole = [&] {
        uint64_t addresses[2] = {uint64_t(uintptr_t(backdrop.data())), uint64_t(uintptr_t(source.data()))};
        IntRect rects[2] = {{0, 0, int32_t(n), 1}, {0, 0, int32_t(n), 1}};
        int32_t modes[2] = {LAYERBLEND_Multiply, mode};
        const hostsim::ScopedView a(addresses, 2), r(rects, 2), m(modes, 2);
        CompositeResult result{};
        api.Compositing_CompositeLayers(a.get(), r.get(), m.get(), &result);
        std::memcpy(out.data(), result.pixels.buffer, n * 4);
        hostsim::ReleaseOwned(result.pixels);
    };
    LAYERBLEND_FORM_Pixel entry = nullptr;
    const LAYERBLEND_FORM_Pixel byMode[19] = {
        api.PixelBlends_Normal, api.PixelBlends_Multiply, api.PixelBlends_Screen, api.PixelBlends_Overlay,
        api.PixelBlends_Darken, api.PixelBlends_Lighten, api.PixelBlends_ColorDodge, api.PixelBlends_ColorBurn,
        api.PixelBlends_HardLight, api.PixelBlends_SoftLight, api.PixelBlends_Difference, api.PixelBlends_Exclusion,
        api.PixelBlends_Hue, api.PixelBlends_Saturation, api.PixelBlends_Color, api.PixelBlends_Luminosity,
        api.PixelBlends_Addition, api.PixelBlends_Subtract, api.PixelBlends_Divide};
    entry = byMode[mode >= 0 && mode < 19 ? mode : 0];
    auto entries = [&] {
        for (size_t i = 0; i < n; ++i) entry(&backdrop[i], &source[i], &out[i]);
    };

    package(), whole(), entries();  // warm: pages touched, library loaded
    std::vector<double> p, w, e;
    auto fiveOf = [](auto& call) {
        std::vector<double> t;
        for (int k = 0; k < 5; ++k) t.push_back(Seconds(call));
        return Median(t);
    };
    for (int r = 0; r < rounds; ++r) {
        p.push_back(fiveOf(package));
        w.push_back(fiveOf(whole));
        e.push_back(fiveOf(entries));
    }
    std::printf("package %.6f\nwhole %.6f\nentries %.6f\n", Median(p), Median(w), Median(e));
    return 0;
}
