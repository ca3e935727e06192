// FlattenStack on stacks held in memory, through a LayerPixels of the
// test's own: batches, bands and threads give the pixels of a plain model
// of flattening (every layer pixel through its mode's pixel blend, groups
// onto canvases of their own); a failure is the first in stack order
// whatever order the threads finish in; the limits act before anything is
// decoded, and memory does not grow with the number of layers.
#include <gtest/gtest.h>

#include <atomic>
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
#include "flatten/flatten_plan.h"
#include "oracle.h"

namespace layerblend::documents {
namespace {

using test::Piece;

class MemoryLayers : public LayerPixels {
public:
    std::map<std::string, Image> pictures;    // by src
    std::map<std::string, MaskPlane> masks;   // by src, or a group's or Invert's name
    std::set<std::string> brokenHeaders, brokenPixels;
    bool jitter = false;  // sleep a little before decoding, so that threads finish out of order
    std::atomic<int> decodes{0};

    PictureSize Size(const StackNode& layer) override {
        if (brokenHeaders.count(layer.src)) InputError(Describe(layer), "broken header");
        const Image& p = pictures.at(layer.src);
        return {p.width, p.height};
    }
    Image Decode(const StackNode& layer, const Limits&) override {
        ++decodes;
        if (jitter) std::this_thread::sleep_for(std::chrono::microseconds(std::hash<std::string>()(layer.src) % 3000));
        if (brokenPixels.count(layer.src)) InputError(Describe(layer), "broken pixels");
        return pictures.at(layer.src);
    }
    MaskPlane Mask(const StackNode& node, const Limits&) override { return masks.at(KeyOf(node)); }
    std::string Describe(const StackNode& layer) const override { return "mem:" + layer.src; }
    static std::string KeyOf(const StackNode& node) { return node.src.empty() ? node.name : node.src; }
};

struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

Box Intersect(const Box& a, const Box& b) {
    const Box c{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return c.Empty() ? Box{} : c;
}

Image Cropped(const Image& image, const Box& inner, int64_t x, int64_t y) {
    return Crop(image, int32_t(inner.left - x), int32_t(inner.top - y), int32_t(inner.right - inner.left),
                int32_t(inner.bottom - inner.top));
}

// The flatten's rules restated one pixel at a time, every blend and every
// opacity through the library's own entry points on whole pictures; the
// rest (masks, hidden colour, the ends of a clipping group, inversion)
// written out here again.
class Model {
public:
    Model(const Stack& stack, MemoryLayers& layers) : stack_(stack), layers_(layers) {}

    Image Run() {
        Piece canvas{Image(int32_t(stack_.width), int32_t(stack_.height)), 0, 0, 0};
        Onto(stack_.root.children, 0, 0, canvas);
        return canvas.image;
    }

private:
    static bool Dissolves(const StackNode& n) { return n.passThrough && n.opacity == 1.0f && !n.Masked(); }

    // What a node draws on, and whether it draws on all of the canvas
    // below it besides (an Invert, a pass-through group holding one).
    Box Extent(const StackNode& n, int64_t dx, int64_t dy, bool& covers) {
        covers = false;
        if (n.kind == NodeKind::Invert) {
            covers = true;
            return {};
        }
        if (!n.isGroup) {
            const Image& p = layers_.pictures.at(n.src);
            return Intersect({dx + n.x, dy + n.y, dx + n.x + p.width, dy + n.y + p.height}, {0, 0, stack_.width, stack_.height});
        }
        const Box all = Union(n.children, dx + n.x, dy + n.y, covers);
        covers = covers && n.passThrough;
        return all;
    }

    Box Union(const std::vector<StackNode>& nodes, int64_t dx, int64_t dy, bool& covers) {
        Box all{stack_.width, stack_.height, 0, 0};
        for (const StackNode& n : nodes) {
            if (!n.visible || n.clipped) continue;
            bool c = false;
            const Box e = Extent(n, dx, dy, c);
            covers = covers || c;
            if (e.Empty()) continue;
            all = {std::min(all.left, e.left), std::min(all.top, e.top), std::max(all.right, e.right),
                   std::max(all.bottom, e.bottom)};
        }
        return all.Empty() ? Box{} : all;
    }

    static void Clear(Image& image) {
        for (Pixel32& p : image.pixels)
            if (p.a == 0) p = Pixel32{0, 0, 0, 0};
    }

    void Mask(const StackNode& node, Piece& piece) {
        if (!node.Masked()) return;
        const MaskPlane& m = layers_.masks.at(MemoryLayers::KeyOf(node));
        for (int32_t y = 0; y < piece.image.height; ++y)
            for (int32_t x = 0; x < piece.image.width; ++x) {
                const int64_t mx = piece.x + x - m.left, my = piece.y + y - m.top;
                const bool in = mx >= 0 && my >= 0 && mx < m.width && my < m.height;
                const int value = in ? m.values[size_t(my * m.width + mx)] : m.outside;
                Pixel32& p = piece.image.At(x, y);
                p.a = uint8_t(std::lround(p.a * value / 255.0));
            }
    }

    void Fade(Piece& piece, float opacity) {
        if (opacity != 1.0f) piece.image = test::OracleScaleAlpha(piece.image, opacity);
        Clear(piece.image);
    }

    // A layer inside the image, masked, with or without its opacity.
    std::optional<Piece> LayerPiece(const StackNode& n, int64_t dx, int64_t dy, bool faded) {
        const Image& image = layers_.pictures.at(n.src);
        bool covers = false;
        const Box e = Extent(n, dx, dy, covers);
        if (e.Empty()) return std::nullopt;
        Piece p{Cropped(image, e, dx + n.x, dy + n.y), e.left, e.top, n.mode};
        Mask(n, p);
        if (faded && n.opacity != 1.0f) p.image = test::OracleScaleAlpha(p.image, n.opacity);
        Clear(p.image);
        return p;
    }

    // A group on a canvas of its own, masked, no opacity.
    std::optional<Piece> GroupPiece(const StackNode& n, int64_t dx, int64_t dy) {
        bool covers = false;
        const Box e = Union(n.children, dx + n.x, dy + n.y, covers);
        if (e.Empty()) return std::nullopt;
        Piece p{Image(int32_t(e.right - e.left), int32_t(e.bottom - e.top)), e.left, e.top, n.mode};
        Onto(n.children, dx + n.x, dy + n.y, p);
        Mask(n, p);
        return p;
    }

    void Onto(const std::vector<StackNode>& nodes, int64_t dx, int64_t dy, Piece& canvas) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            const StackNode& n = nodes[i];
            if (n.clipped || !n.visible) continue;
            std::vector<StackNode> clipped;
            for (size_t j = i + 1; j < nodes.size() && nodes[j].clipped; ++j)
                if (nodes[j].visible) clipped.push_back(nodes[j]), clipped.back().clipped = false;
            std::optional<Piece> piece;
            if (!clipped.empty() || (i + 1 < nodes.size() && nodes[i + 1].clipped)) {
                std::optional<Piece> base = n.isGroup ? GroupPiece(n, dx, dy) : LayerPiece(n, dx, dy, false);
                if (!base) continue;
                Piece k = *base;
                for (Pixel32& p : k.image.pixels) p.a = 255;
                Onto(clipped, dx, dy, k);
                for (size_t q = 0; q < k.image.pixels.size(); ++q) {
                    const uint8_t a = base->image.pixels[q].a;
                    k.image.pixels[q] = a == 0 ? Pixel32{0, 0, 0, 0} : Pixel32{k.image.pixels[q].r, k.image.pixels[q].g, k.image.pixels[q].b, a};
                }
                Fade(k, n.opacity);
                k.mode = n.mode;
                piece = k;
            } else if (n.kind == NodeKind::Invert) {
                Invert(n, canvas);
            } else if (Dissolves(n)) {
                Onto(n.children, dx + n.x, dy + n.y, canvas);
            } else if (n.passThrough) {
                bool covers = false;
                const Box e = Extent(n, dx, dy, covers);
                const Box region{canvas.x, canvas.y, canvas.x + canvas.image.width, canvas.y + canvas.image.height};
                const Box on = covers ? region : Intersect(e, region);
                if (on.Empty()) continue;
                Piece copy{Cropped(canvas.image, on, canvas.x, canvas.y), on.left, on.top, LAYERBLEND_Normal};
                Onto(n.children, dx + n.x, dy + n.y, copy);
                Mask(n, copy);
                Fade(copy, n.opacity);
                piece = copy;
            } else if (n.isGroup) {
                piece = GroupPiece(n, dx, dy);
                if (piece) Fade(*piece, n.opacity);
            } else {
                piece = LayerPiece(n, dx, dy, true);
            }
            if (piece) canvas.image = test::OracleCompositeOnto(canvas.image, canvas.x, canvas.y, {*piece});
        }
    }

    // Normal of (255 - c, w) over (c, 255), the pixel's own alpha kept.
    void Invert(const StackNode& n, Piece& canvas) {
        Piece inverted{canvas.image, canvas.x, canvas.y, LAYERBLEND_Normal};
        for (Pixel32& p : inverted.image.pixels) p = {uint8_t(255 - p.r), uint8_t(255 - p.g), uint8_t(255 - p.b), 255};
        Mask(n, inverted);
        if (n.opacity != 1.0f) inverted.image = test::OracleScaleAlpha(inverted.image, n.opacity);
        Image opaque = canvas.image;
        for (Pixel32& p : opaque.pixels) p.a = 255;
        const Image mixed = test::OracleCompositeOnto(opaque, canvas.x, canvas.y, {inverted});
        for (size_t q = 0; q < mixed.pixels.size(); ++q) {
            const uint8_t a = canvas.image.pixels[q].a;
            canvas.image.pixels[q] = a == 0 ? Pixel32{0, 0, 0, 0} : Pixel32{mixed.pixels[q].r, mixed.pixels[q].g, mixed.pixels[q].b, a};
        }
    }

    const Stack& stack_;
    MemoryLayers& layers_;
};

Image ModelOf(const Stack& stack, MemoryLayers& layers) { return Model(stack, layers).Run(); }

// A seeded stack: nested groups, hidden nodes, opacities, every mode,
// layers larger than the image and layers wholly outside it; with
// `rules`, masks on layers and groups, pass-through groups, clipping
// groups and Invert layers too. Layers are about as large as the image, so
// a stack of a few dozen is composited in many batches.
struct RandomStack {
    Stack stack;
    MemoryLayers layers;
    std::vector<std::string> order;  // layer srcs in stack order (bottom up, depth first)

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
            node.name = "invert" + std::to_string(remaining);
            node.x = node.y = 0;
            MaybeMask(node);
        } else if (depth < 3 && rng() % 5 == 0) {
            node.isGroup = true;
            node.kind = NodeKind::Group;
            node.name = "group" + std::to_string(remaining);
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
    void Order(const StackNode& group) {
        bool baseShown = false;
        for (const StackNode& node : group.children) {
            if (node.clipped ? !baseShown || !node.visible : !(baseShown = node.visible)) continue;
            if (node.isGroup) Order(node);
            else if (node.kind == NodeKind::Layer) order.push_back(node.src);
        }
    }

    std::mt19937 rng;
    bool rules_;
    int remaining = 0;
};

Image Flatten(RandomStack& s, int threads, const Limits& limits = {}) {
    FlattenStackOptions options;
    options.limits = limits;
    options.threads = threads;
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

TEST(FlattenStackTest, BatchesAndThreadsGiveThePixelsOfTheModel) {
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

// Several layers fail, the lower ones decoding slowly: the one reported is
// the lowest in stack order, every time.
TEST(FlattenStackTest, TheFirstFailingLayerInStackOrderIsReported) {
    for (uint32_t seed = 0; seed < 30; ++seed) {
        RandomStack s(seed, 24);
        std::mt19937 pick(seed);
        std::set<size_t> broken;
        while (broken.size() < std::min<size_t>(3, s.order.size())) broken.insert(pick() % s.order.size());
        for (size_t i : broken) s.layers.brokenPixels.insert(s.order[i]);
        s.layers.jitter = true;
        const std::string want = "mem:" + s.order[*broken.begin()] + ": broken pixels";
        for (int threads : {1, 8}) EXPECT_EQ(FailureOf([&] { Flatten(s, threads); }), want) << "seed " << seed;

        // A damaged header anywhere is found before any layer is decoded.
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
    limits.maxPixels = 100;  // 400 pixels in flight
    MemoryLayers layers;
    layers.pictures["a.png"] = Image(10, 10);
    layers.pictures["wide.png"] = Image(11, 10);
    FlattenStackOptions options;
    options.limits = limits;
    options.threads = 4;
    RunTimes times;
    // Two groups deep, the image's canvas, two group canvases and the
    // layer fit; three deep, they do not.
    EXPECT_EQ(FailureOf([&] { FlattenStack(OneLayerIn(2, "a.png"), layers, options, times); }), "no failure");
    layers.decodes = 0;
    EXPECT_EQ(FailureOf([&] { FlattenStack(OneLayerIn(3, "a.png"), layers, options, times); }),
              "mem:a.png: needs 500 pixels in flight at once with the canvases it is composited onto, above the "
              "limit of 400 (4 x --max-pixels)");
    EXPECT_EQ(layers.decodes, 0);
    // A picture above --max-pixels, even after a layer that would fail to decode.
    Stack stack = OneLayerIn(0, "a.png");
    stack.root.children.push_back(OneLayerIn(0, "wide.png").root.children[0]);
    layers.brokenPixels.insert("a.png");
    EXPECT_EQ(FailureOf([&] { FlattenStack(stack, layers, options, times); }),
              "mem:wide.png: 11x10 is 110 pixels, above the limit of 100 (raise it with --max-pixels)");
    EXPECT_EQ(layers.decodes, 0);
}

// A hundred layers of the largest picture allowed flatten (all of them
// together are 25 times what may be in flight), and the plan holds no more
// pixels at once for a hundred layers than for eight.
TEST(FlattenStackTest, AHundredLayersOfTheLargestPictureFlattenInBoundedMemory) {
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
    auto eight = make(8), hundred = make(100);
    const int64_t peak8 = PlanFlatten(eight->stack, eight->layers, limits, 4 * 48 * 40, 1).peakInFlight;
    const int64_t peak100 = PlanFlatten(hundred->stack, hundred->layers, limits, 4 * 48 * 40, 1).peakInFlight;
    EXPECT_EQ(peak100, peak8);
    EXPECT_LE(peak100, limits.PixelsInFlight());
    const Image want = ModelOf(hundred->stack, hundred->layers);
    EXPECT_TRUE(test::SamePicture(Flatten(*hundred, 4, limits), want));
    EXPECT_EQ(hundred->layers.decodes, 100);
}

}  // namespace
}  // namespace layerblend::documents
