// Inputs that the fuzz targets (fuzz/) found troublesome, kept as tests of
// the exported boundary.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/boundary.h"

namespace {

class Robustness : public BoundaryTest {};

// A layer of 2^30 rows whose columns all fall outside a canvas of negative
// width (the rectangles wrap): it covers no canvas pixel, so compositing it
// must cost nothing, not a walk over every row. The fuzzer saw this take
// seconds.
TEST_F(Robustness, ALayerWithNoColumnOnTheCanvasCostsNoRowWalk) {
    std::vector<IntRect> rects = {{3800, 1, 1, 1 << 30}, {1 << 30, 1, 1 << 30, -4096}, {-12, -12, -3, -3}};
    std::vector<Pixel32> tall(1);  // never read: no pixel of the layer is on the canvas
    std::vector<uint64_t> layers = {reinterpret_cast<uint64_t>(tall.data())};
    std::vector<int32_t> modes = {0};
    NativeArray pixelView = hostsim::MakeView(layers.data(), 1);
    NativeArray rectView = hostsim::MakeView(rects.data(), 3);
    NativeArray modeView = hostsim::MakeView(modes.data(), 1);
    CompositeResult result{};
    const auto start = std::chrono::steady_clock::now();
    Api().Compositing_CompositeLayers(&pixelView, &rectView, &modeView, &result);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.bounds, (IntRect{INT32_MIN, -4095, -(1 << 30), (1 << 30) + 4096}));
    EXPECT_EQ(result.pixels.length, 0);  // the wrapped product of the sizes
    // The walk took 1.6 s natively; nothing to do takes microseconds.
    EXPECT_LT(seconds, 0.25);
    hostsim::ReleaseOwned(result.pixels);
}

}  // namespace
