// The same pixelwise blend as layerblend.blend, called from C++: the times
// the Python package is held to. Reads the two pictures the Python
// benchmark wrote (raw RGBA), blends them ROUNDS times in each of three
// ways, interleaved, and prints the median seconds of each:
//   fresh     the package's own C++ (BlendPixels: runs of CompositeLayers)
//             into a new picture each time, as layerblend.blend returns one
//   package   the same into one picture reused, as blend(..., out=)
//   whole     one CompositeLayers over the whole picture, copied out
//   entries   the mode's pixel entry point called for every pixel
// Memory is set up as in the package (pictures get pages of their own, so
// a new picture costs the system's fresh pages), and every picture is
// allocated as numpy allocates arrays. Each round times five calls
// of each kind in a row and keeps their median, as the Python side does.
//
//   python_blend_bench BACKDROP.raw SOURCE.raw MODE ROUNDS
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "loader.h"
#include "pixel_blend.h"

namespace {

// Pictures allocated as numpy allocates arrays: malloc, and huge pages
// asked for from 4 MiB on.
using Picture = std::unique_ptr<Pixel32, decltype(&std::free)>;
Picture NewPicture(size_t n) {
    const size_t bytes = n * sizeof(Pixel32);
    Picture picture(static_cast<Pixel32*>(std::malloc(bytes)), &std::free);
    if (bytes >= (size_t(1) << 22)) {
        const uintptr_t at = uintptr_t(picture.get()), offset = 4096 - at % 4096;
        madvise(reinterpret_cast<void*>(at + offset), bytes - offset, MADV_HUGEPAGE);
    }
    return picture;
}

Picture ReadRaw(const char* path, size_t& n) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    n = bytes.size() / 4;
    Picture pixels = NewPicture(n);
    std::memcpy(pixels.get(), bytes.data(), n * 4);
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
    size_t n = 0, sourceCount = 0;
    const Picture backdrop = ReadRaw(argv[1], n), source = ReadRaw(argv[2], sourceCount);
    if (sourceCount != n) {
        std::fprintf(stderr, "python_blend_bench: the pictures differ in size\n");
        return 65;
    }
    const int32_t mode = std::atoi(argv[3]);
    const int rounds = std::atoi(argv[4]);
    const hostsim::Library& lib = hostsim::Load();
    lib.Initialize();
    hostsim::SetLogging(false);
    const LayerblendApi& api = lib.api;
    const Picture out = NewPicture(n);

    auto fresh = [&] {
        const Picture picture = NewPicture(n);
        layerblend::python::BlendPixels(api, mode, backdrop.get(), source.get(), picture.get(), n);
    };
    auto package = [&] { layerblend::python::BlendPixels(api, mode, backdrop.get(), source.get(), out.get(), n); };
    auto whole = [&] {
        uint64_t addresses[2] = {uint64_t(uintptr_t(backdrop.get())), uint64_t(uintptr_t(source.get()))};
        IntRect rects[2] = {{0, 0, int32_t(n), 1}, {0, 0, int32_t(n), 1}};
        int32_t modes[2] = {LAYERBLEND_Multiply, mode};
        const hostsim::ScopedView a(addresses, 2), r(rects, 2), m(modes, 2);
        CompositeResult result{};
        api.Compositing_CompositeLayers(a.get(), r.get(), m.get(), &result);
        std::memcpy(out.get(), result.pixels.buffer, n * 4);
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
        for (size_t i = 0; i < n; ++i) entry(backdrop.get() + i, source.get() + i, out.get() + i);
    };

    fresh(), package(), whole(), entries();  // warm: pages touched, library loaded
    std::vector<double> f, p, w, e;
    auto fiveOf = [](auto& call) {
        std::vector<double> t;
        for (int k = 0; k < 5; ++k) t.push_back(Seconds(call));
        return Median(t);
    };
    for (int r = 0; r < rounds; ++r) {
        f.push_back(fiveOf(fresh));
        p.push_back(fiveOf(package));
        w.push_back(fiveOf(whole));
        e.push_back(fiveOf(entries));
    }
    std::printf("fresh %.6f\npackage %.6f\nwhole %.6f\nentries %.6f\n", Median(f), Median(p), Median(w), Median(e));
    return 0;
}
