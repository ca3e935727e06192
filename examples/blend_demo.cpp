// A small host: loads liblayerblend through its exported boundary with the
// stand-in host runtime and composites a few pixels.
#include <cstdio>

#include "host.h"
#include "loader.h"

int main() {
    const hostsim::Library& lib = hostsim::Load();
    lib.Initialize();
    std::printf("loaded %s\n", lib.path.c_str());
    const Pixel32 backdrop = {200, 200, 200, 255};
    const Pixel32 sources[] = {{100, 100, 100, 128}, {200, 100, 50, 255}, {9, 9, 9, 0}};
    for (const Pixel32& s : sources) {
        Pixel32 r{};
        lib.api.PixelBlends_Normal(&backdrop, &s, &r);
        std::printf("Normal: (%d,%d,%d,%d) over (%d,%d,%d,%d) -> (%d,%d,%d,%d)\n", s.r, s.g, s.b, s.a, backdrop.r,
                    backdrop.g, backdrop.b, backdrop.a, r.r, r.g, r.b, r.a);
    }
    return 0;
}
