// CompositeLayers with its row kernels against CompositeLayers pixel by
// pixel (kernels switched off), on the library's own objects: for every
// instruction set this processor runs, the same canvas and the same host
// calls in the same order, also where the canvas's fast tests fail and the
// run must go pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "composite/blend_rows.h"
#include "support/sprite_pixels.h"
#include "composite/composite_layers.h"
#include "host/host_services.h"
#include "support/boundary.h"

namespace {

namespace lb = layerblend;
namespace BlendRows = lb::BlendRows;

struct Stack {
    std::vector<std::vector<uint32_t>> buffers;
    std::vector<uint64_t> addresses;
    std::vector<IntRect> rects;
    std::vector<int32_t> modes;

    void Add(IntRect rect, int32_t mode, std::vector<uint32_t> pixels) {
        buffers.push_back(std::move(pixels));
        addresses.push_back(buffers.back().empty() ? 0 : reinterpret_cast<uint64_t>(buffers.back().data()));
        rects.push_back(rect);
        modes.push_back(mode);
    }
};

lb::NativeArray Internal(const ::NativeArray& v) {
    lb::NativeArray a;
    static_assert(sizeof a == sizeof v);
    std::memcpy(&a, &v, sizeof a);
    return a;
}

struct Outcome {
    IntRect bounds{};
    std::vector<uint32_t> pixels;
    std::string log;
};

// Composites s on a fresh host, with before (if set) run when the canvas's
// handle exists, and returns the canvas and the service log.
template <class Before>
Outcome CompositeOnFreshHost(const Stack& s, Before before) {
    hostsim::Reset();
    lb::ResolveHostServices(&hostsim::Resolve);
    hostsim::BeforeNextCall(hostsim::Service::IsExecutingJob, [&](const hostsim::Call&) { before(); });
    lb::NativeArray pixels = Internal(hostsim::MakeView(const_cast<uint64_t*>(s.addresses.data()), int32_t(s.addresses.size())));
    lb::NativeArray rects = Internal(hostsim::MakeView(const_cast<IntRect*>(s.rects.data()), int32_t(s.rects.size())));
    lb::NativeArray modes = Internal(hostsim::MakeView(const_cast<int32_t*>(s.modes.data()), int32_t(s.modes.size())));
    hostsim::ClearCalls();
    lb::CompositeResult result{};
    lb::Compositing::CompositeLayers(&pixels, &rects, &modes, &result);
    Outcome o;
    std::memcpy(&o.bounds, &result.bounds, sizeof o.bounds);
    const uint32_t* p = static_cast<const uint32_t*>(result.pixels.buffer);
    o.pixels.assign(p, p + result.pixels.length);
    for (hostsim::Service svc : hostsim::CallServices()) o.log += std::string(hostsim::ShortName(svc)) + " ";
    ::NativeArray owned;
    std::memcpy(&owned, &result.pixels, sizeof owned);
    hostsim::ReleaseOwned(owned);
    return o;
}

// Stacks whose layers are wide enough to cross several vector blocks, at
// offsets that clip them on every side, a negative first rectangle now and
// then (which leaves later layers partly outside the canvas), every mode
// value and a few outside 0..18.
Stack RandomStack(std::mt19937& rng) {
    Stack s;
    if (rng() % 4 == 0) s.Add({int32_t(rng() % 9) - 4, int32_t(rng() % 9) - 4, -1 - int32_t(rng() % 20), 1 + int32_t(rng() % 6)}, 0, {});
    const int layers = 1 + int(rng() % 6);
    const int32_t oddModes[] = {-1, 19, 1000, INT32_MIN};
    for (int i = 0; i < layers; ++i) {
        const int32_t w = 1 + int32_t(rng() % 45), h = 1 + int32_t(rng() % 5);
        const IntRect r{int32_t(rng() % 41) - 20, int32_t(rng() % 7) - 3, w, h};
        const int32_t mode = rng() % 10 == 0 ? oddModes[rng() % 4] : int32_t(rng() % 19);
        std::vector<uint32_t> px(size_t(w) * size_t(h));
        for (uint32_t& p : px) p = SpritePixel(rng);
        s.Add(r, mode, px);
    }
    return s;
}

struct Level {
    BlendRows::Level level;
    const char* name;
};
const Level kLevels[] = {{BlendRows::kBase, "base"},
                         {BlendRows::kSse41, "sse41"},
                         {BlendRows::kAvx2, "avx2"},
                         {BlendRows::kAvx512, "avx512"}};

class CompositeRows : public ::testing::Test {
protected:
    void TearDown() override {
        BlendRows::OverrideForTesting(-1);
        hostsim::Reset();
    }
};

TEST_F(CompositeRows, EveryLevelGivesThePixelByPixelCanvasAndHostCalls) {
    std::mt19937 rng(8088);
    int compared = 0;
    for (int n = 0; n < 400; ++n) {
        const Stack s = RandomStack(rng);
        // Half the cases make the canvas's fast read or write test fail
        // (the host still allows the access): every run then goes pixel by
        // pixel, with a host check per access.
        const int flip = n % 2 == 0 ? 0 : 1 + int(rng() % 2);
        auto before = [flip] {
            if (flip == 1) hostsim::PassReadThroughHost(hostsim::LastCreatedHandle());
            if (flip == 2) hostsim::PassWriteThroughHost(hostsim::LastCreatedHandle());
        };
        BlendRows::OverrideForTesting(BlendRows::kNoKernels);
        Outcome plain;
        try {
            plain = CompositeOnFreshHost(s, before);
        } catch (const hostsim::HostError&) {
            continue;  // a negative pixel count: no canvas to compare
        }
        for (const Level& l : kLevels) {
            if (!BlendRows::Supported(l.level)) continue;
            BlendRows::OverrideForTesting(l.level);
            const Outcome fast = CompositeOnFreshHost(s, before);
            ASSERT_EQ(fast.log, plain.log) << l.name << " case " << n;
            ASSERT_EQ(fast.pixels.size(), plain.pixels.size()) << l.name << " case " << n;
            for (size_t k = 0; k < plain.pixels.size(); ++k)
                ASSERT_EQ(fast.pixels[k], plain.pixels[k]) << l.name << " case " << n << " pixel " << k;
        }
        ++compared;
    }
    EXPECT_GT(compared, 300) << "most stacks have a canvas";
}

}  // namespace
