// FlattenStack on stacks held in memory, through a LayerPixels of the
// test's own: batches, bands and threads give the pixels of a plain model
// of flattening (every layer pixel through its mode's pixel blend, groups
// onto canvases of their own); a failure is the first in stack order
// whatever order the threads finish in; the limits act before anything is
// decoded, and memory does not grow with the number of layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "core/failure.h"
#include "core/image.h"
#include "flatten/flatten.h"
#include "flatten/band_schedule.h"
#include "flatten/flatten_plan.h"
#include "memory_layers.h"
#include "oracle.h"

namespace layerblend::documents {
namespace {

using test::Piece;

using test::MemoryLayers;

// The stack as the public tree of nodes (layers placed in the image),
// for the model.
Node ToNode(const StackNode& n, int64_t dx, int64_t dy) {
    Node node;
    node.isGroup = n.isGroup;
    node.kind = n.isGroup ? NodeKind::Group : n.kind;
    node.name = n.name;
    node.source = n.src;
    node.x = dx + n.x;
    node.y = dy + n.y;
    node.mode = n.mode;
    node.opacity = n.opacity;
    node.fill = float(n.fill) / 255.0f;
    node.visible = n.visible;
    node.passThrough = n.passThrough;
    node.clipped = n.clipped;
    node.mask = n.mask;
    for (const StackNode& child : n.children) node.children.push_back(ToNode(child, node.x, node.y));
    return node;
}

Image ModelOf(const Stack& stack, MemoryLayers& layers) {
    const auto key = [](const Node& n) { return n.source.empty() ? n.name : n.source; };
    test::OracleSource source;
    source.pixels = [&](const Node& n) {
        Image image = layers.pictures.at(n.source);
        if (n.mask && n.mask->enabled) image = test::OracleMasked(image, n.x, n.y, *n.mask, layers.masks.at(key(n)).values);
        return image;
    };
    source.mask = [&](const Node& n) { return layers.masks.at(key(n)).values; };
    return test::OracleFlatten(ToNode(stack.root, 0, 0), stack.width, stack.height, source);
}


// A seeded stack: nested groups, hidden nodes, opacities, every mode,
// layers larger than the image and layers wholly outside it; with
// `rules`, masks on layers and groups, pass-through groups, clipping
// groups and Invert layers too. Layers are about as large as the image, so
// a stack of a few dozen is composited in many batches.
struct RandomStack {
    Stack stack;
    MemoryLayers layers;
    std::vector<std::string> order;  // layer srcs in stack order (bottom up, depth first)
    std::map<std::string, int64_t> tops;  // each layer's top row in the image

    explicit RandomStack(uint32_t seed, int layerCount = 30, bool rules = false) : rng(seed), rules_(rules) {
        stack.width = 12 + rng() % 30;
        stack.height = 9 + rng() % 25;
        stack.where = "mem:stack.xml";
        stack.root.isGroup = true;
        remaining = layerCount;
        while (remaining > 0) Add(stack.root, 0);
        Order(stack.root);
    }

private:
    void MaybeMask(StackNode& node) {
        if (!rules_ || rng() % 3 != 0) return;
        MaskPlane m;
        m.left = int64_t(rng() % 20) - 6;
        m.top = int64_t(rng() % 16) - 6;
        m.width = rng() % 4 == 0 ? 0 : 1 + rng() % 20;
        m.height = m.width == 0 ? 0 : 1 + rng() % 16;
        m.outside = rng() % 2 ? 255 : uint8_t(rng());
        for (int64_t k = 0; k < m.width * m.height; ++k) m.values.push_back(rng() % 4 == 0 ? 0 : uint8_t(rng()));
        NodeMask shown;
        shown.x = m.left;
        shown.y = m.top;
        shown.width = m.width;
        shown.height = m.height;
        shown.outside = m.outside;
        shown.enabled = rng() % 6 != 0;
        node.mask = shown;
        layers.masks[MemoryLayers::KeyOf(node)] = std::move(m);
    }

    void Add(StackNode& group, int depth) {
        StackNode node;
        node.visible = rng() % 8 != 0;
        node.opacity = std::array<float, 6>{1.0f, 1.0f, 1.0f, 0.5f, 0.25f, 0.0f}[rng() % 6];
        node.mode = int32_t(rng() % 19);
        node.x = int64_t(rng() % 20) - 8;
        node.y = int64_t(rng() % 20) - 8;
        // Clipped to the node below: a layer or an isolated group.
        node.clipped = rules_ && !group.children.empty() && rng() % 4 == 0 && CanBeClipBase(group.children[ClipBase(
                           group.children, group.children.size()).value_or(0)]);
        if (rules_ && rng() % 9 == 0) {
            node.kind = NodeKind::Invert;
            node.name = "invert" + std::to_string(serial++);
            node.x = node.y = 0;
            MaybeMask(node);
        } else if (depth < 3 && rng() % 5 == 0) {
            node.isGroup = true;
            node.kind = NodeKind::Group;
            node.name = "group" + std::to_string(serial++);
            node.passThrough = rules_ && rng() % 2 == 0;
            if (node.passThrough) node.x = node.y = 0;
            MaybeMask(node);
            for (int n = 1 + int(rng() % 5); n > 0 && remaining > 0; --n) Add(node, depth + 1);
        } else {
            node.src = "l" + std::to_string(remaining--) + ".png";
            if (rng() % 10 == 0) node.x += 300;  // wholly outside
            Image image(1 + int32_t(rng() % uint32_t(stack.width + 10)), 1 + int32_t(rng() % uint32_t(stack.height + 10)));
            for (Pixel32& p : image.pixels) {
                const uint32_t r = rng();
                // Colour under alpha 0 too, as painting programs leave it.
                p = r % 7 == 0 ? Pixel32{uint8_t(r >> 8), 0, uint8_t(r >> 16), 0}
                               : Pixel32{uint8_t(r >> 3), uint8_t(r >> 11), uint8_t(r >> 19), uint8_t(r % 5 == 1 ? 255 : r >> 24)};
            }
            layers.pictures[node.src] = std::move(image);
            MaybeMask(node);
        }
        group.children.push_back(std::move(node));
    }
    void Order(const StackNode& group, int64_t dy = 0) {
        bool baseShown = false;
        for (const StackNode& node : group.children) {
            if (node.clipped ? !baseShown || !node.visible : !(baseShown = node.visible)) continue;
            if (node.isGroup) {
                Order(node, dy + node.y);
            } else if (node.kind == NodeKind::Layer) {
                order.push_back(node.src);
                tops[node.src] = dy + node.y;
            }
        }
    }

    std::mt19937 rng;
    bool rules_;
    int remaining = 0;
    int serial = 0;  // names groups and Invert layers, whose masks are found by name
};

Image Flatten(RandomStack& s, int threads, const Limits& limits = {}, int64_t bandRows = 0) {
    FlattenStackOptions options;
    options.limits = limits;
    options.threads = threads;
    options.bandRows = bandRows;
    RunTimes times;
    return FlattenStack(s.stack, s.layers, options, times);
}

std::string FailureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const Error& f) {
        return f.what();
    }
    return "no failure";
}

TEST(FlattenStackTest, ThreadsGiveThePixelsOfTheModel) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        RandomStack s(seed);
        const Image want = ModelOf(s.stack, s.layers);
        for (int threads : {1, 5})
            ASSERT_TRUE(test::SamePicture(Flatten(s, threads), want)) << "seed " << seed << ", " << threads << " threads";
    }
}

// Masks on layers and groups, pass-through groups at every opacity,
// clipping groups (layers and groups as bases, pass-through groups, groups
// and Invert layers among the clipped), Invert layers with masks and
// opacities, and colour under alpha 0 everywhere.
TEST(FlattenStackTest, TheFlattensRulesGiveThePixelsOfTheModel) {
    for (uint32_t seed = 0; seed < 120; ++seed) {
        RandomStack s(seed, 24, true);
        const Image want = ModelOf(s.stack, s.layers);
        for (int threads : {1, 6})
            ASSERT_TRUE(test::SamePicture(Flatten(s, threads), want)) << "seed " << seed << ", " << threads << " threads";
    }
}

// Band by band, with bands of every height (one row; a few; the whole
// image), on any number of threads, with layers read anywhere or only in
// order: the pixels of the model, every rule included.
TEST(FlattenStackTest, EveryBandHeightAndThreadCountGivesThePixelsOfTheModel) {
    for (uint32_t seed = 0; seed < 30; ++seed) {
        RandomStack s(seed, 16, true);
        const Image want = ModelOf(s.stack, s.layers);
        for (bool inOrder : {false, true}) {
            s.layers.sequential = inOrder;
            for (int64_t band : {int64_t(1), int64_t(2), int64_t(3), int64_t(7), s.stack.height})
                for (int threads : {1, 2, 8})
                    ASSERT_TRUE(test::SamePicture(Flatten(s, threads, {}, band), want))
                        << "seed " << seed << ", bands of " << band << ", " << threads << " threads"
                        << (inOrder ? ", read in order" : "");
        }
    }
}

// Several layers fail at rows of their own, the lower ones reading slowly:
// the one reported is the lowest in stack order among those that fail in
// the first band where any does (a layer's rows above the image counting
// with the first band, those below it with the last), every time, read in
// order or anywhere. Everything before that band is read first, so damage
// in a later band of a lower layer loses to damage in an earlier band of a
// higher one.
TEST(FlattenStackTest, TheFailureIsTheLowestLayersInTheFirstBandThatFails) {
    constexpr int64_t kBand = 4;
    for (uint32_t seed = 0; seed < 30; ++seed) {
        RandomStack s(seed, 24);
        std::mt19937 pick(seed);
        std::map<size_t, int64_t> broken;  // by place in stack order: the first bad row
        while (broken.size() < std::min<size_t>(3, s.order.size())) {
            const size_t i = pick() % s.order.size();
            const int64_t h = s.layers.pictures[s.order[i]].height;
            // Now and then the layer's last row, which may lie below the image.
            broken[i] = pick() % 4 == 0 ? h - 1 : int64_t(pick() % uint32_t(h));
        }
        const int64_t last = (s.stack.height + kBand - 1) / kBand - 1;
        std::pair<int64_t, size_t> first{std::numeric_limits<int64_t>::max(), 0};
        for (const auto& [i, row] : broken) {
            s.layers.brokenFromRow[s.order[i]] = row;
            const int64_t y = s.tops[s.order[i]] + row;
            first = std::min(first, {std::clamp<int64_t>(y / kBand, 0, last), i});
        }
        const std::string want = "mem:" + s.order[first.second] + ": broken row " + std::to_string(broken[first.second]);
        s.layers.jitter = true;
        for (bool inOrder : {false, true}) {
            s.layers.sequential = inOrder;
            for (int threads : {1, 8})
                EXPECT_EQ(FailureOf([&] { Flatten(s, threads, {}, kBand); }), want)
                    << "seed " << seed << ", " << threads << " threads" << (inOrder ? ", read in order" : "");
        }

        // A damaged header anywhere is found before any layer is read.
        const size_t header = pick() % s.order.size();
        s.layers.brokenHeaders.insert(s.order[header]);
        s.layers.decodes = 0;
        EXPECT_EQ(FailureOf([&] { Flatten(s, 8); }), "mem:" + s.order[header] + ": broken header") << "seed " << seed;
        EXPECT_EQ(s.layers.decodes, 0);
    }
}

Stack OneLayerIn(int depth, const std::string& src) {
    Stack stack;
    stack.width = stack.height = 10;
    stack.where = "mem:stack.xml";
    stack.root.isGroup = true;
    StackNode* at = &stack.root;
    for (int d = 0; d < depth; ++d) {
        StackNode group;
        group.isGroup = true;
        at->children.push_back(group);
        at = &at->children.back();
    }
    StackNode layer;
    layer.src = src;
    at->children.push_back(layer);
    return stack;
}

TEST(FlattenStackTest, LimitsActBeforeAnythingIsDecoded) {
    Limits limits;
    limits.maxPixels = 100;
    MemoryLayers layers;
    layers.pictures["a.png"] = Image(10, 10);
    layers.pictures["wide.png"] = Image(11, 10);
    FlattenStackOptions options;
    options.limits = limits;
    options.threads = 4;
    RunTimes times;
    // Groups nested deep hold a band of a canvas each, not a picture.
    EXPECT_EQ(FailureOf([&] { FlattenStack(OneLayerIn(12, "a.png"), layers, options, times); }), "no failure");
    // A plan above the memory limit is refused before a row is read.
    options.limits.maxMemory = 1 << 20;
    layers.rowsRead = 0;
    const std::string refusal = FailureOf([&] { FlattenStack(OneLayerIn(2, "a.png"), layers, options, times); });
    EXPECT_EQ(refusal.rfind("mem:stack.xml: flattening needs ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(" at once (1 row a band), above the limit of 1 MiB (raise it with --max-memory, or flatten on fewer threads)"),
              std::string::npos)
        << refusal;
    EXPECT_EQ(layers.rowsRead, 0);
    options.limits.maxMemory = 0;
    // A picture above --max-pixels, even after a layer that would fail to decode.
    Stack stack = OneLayerIn(0, "a.png");
    stack.root.children.push_back(OneLayerIn(0, "wide.png").root.children[0]);
    layers.brokenPixels.insert("a.png");
    layers.decodes = 0;
    EXPECT_EQ(FailureOf([&] { FlattenStack(stack, layers, options, times); }),
              "mem:wide.png: 11x10 is 110 pixels, above the limit of 100 (raise it with --max-pixels)");
    EXPECT_EQ(layers.decodes, 0);
}

// A hundred layers of the largest picture allowed flatten.
TEST(FlattenStackTest, AHundredLayersOfTheLargestPictureFlatten) {
    Limits limits;
    limits.maxPixels = 48 * 40;
    auto make = [](int count) {
        auto s = std::make_unique<RandomStack>(7, 0);
        s->stack.width = 48;
        s->stack.height = 40;
        std::mt19937 rng(count);
        for (int i = 0; i < count; ++i) {
            StackNode node;
            node.src = "full" + std::to_string(i) + ".png";
            node.mode = int32_t(rng() % 19);
            Image image(48, 40);
            for (Pixel32& p : image.pixels) p = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng() % 3 ? rng() : 255)};
            s->layers.pictures[node.src] = std::move(image);
            s->stack.root.children.push_back(node);
        }
        return s;
    };
    auto hundred = make(100);
    const Image want = ModelOf(hundred->stack, hundred->layers);
    EXPECT_TRUE(test::SamePicture(Flatten(*hundred, 4, limits), want));
    EXPECT_EQ(hundred->layers.decodes, 100);
}

}  // namespace
}  // namespace layerblend::documents

namespace layerblend::documents {
namespace {

// Bands thin as a band's rows cost more (more layers), so that a band in
// the making holds about the same whatever the stack; under a memory limit
// they thin further and fewer are made at once, down to one row; a plan
// that cannot fit even so says so by its need.
TEST(BandScheduleTest, BandsThinWithTheirCostAndUnderTheLimit) {
    BandCosts costs;
    costs.height = 10000;
    costs.rowWithSink = 4 * 4096;
    costs.fixed = 1 << 20;
    costs.sinkRows = 130;
    int64_t heldBefore = -1;
    for (int layers : {8, 40, 200}) {
        costs.rowInProduction = int64_t(layers + 1) * 4 * 4096;
        const BandSchedule s = ChooseBands(costs, 4 * 4096, 8, 0, int64_t(1) << 40);
        const int64_t held = s.bandRows * costs.rowInProduction;
        EXPECT_LE(held, int64_t(8) << 20) << layers << " layers";
        if (heldBefore >= 0) EXPECT_GE(held, heldBefore / 2) << layers << " layers";
        heldBefore = held;
        EXPECT_EQ(s.need, NeedOf(costs, s));
        EXPECT_GE(s.withSink * s.bandRows, costs.sinkRows * 9) << "a piece on every thread";
    }
    costs.rowInProduction = 9 * 4 * 4096;
    const BandSchedule roomy = ChooseBands(costs, 4 * 4096, 8, 0, int64_t(1) << 40);
    const BandSchedule tight = ChooseBands(costs, 4 * 4096, 8, 0, roomy.need / 4);
    EXPECT_LE(tight.need, roomy.need / 4);
    EXPECT_LT(tight.bandRows, roomy.bandRows);
    // Rows asked for are kept; only fewer bands at once then.
    EXPECT_EQ(ChooseBands(costs, 4 * 4096, 8, 7, roomy.need / 4).bandRows, 7);
    const BandSchedule none = ChooseBands(costs, 4 * 4096, 8, 0, 1000);
    EXPECT_EQ(none.bandRows, 1);
    EXPECT_EQ(none.inProduction, 1);
    EXPECT_GT(none.need, 1000);
    EXPECT_GE(none.withSink, costs.sinkRows + 1) << "the rows of one piece";
}

}  // namespace
}  // namespace layerblend::documents
