/*
 * Flattens a tree of nodes the plain way, whole pictures at a time and pixel by pixel, to give
 * tests a result to compare with. The model first turns each list of nodes into the items that are
 * really drawn, with hidden nodes gone and clipped ones attached to their base. It then draws the
 * items bottom up onto a canvas, recursing for groups and clipped nodes, and lays each finished
 * piece down through the library's pixel blend. Pieces, boxes and masks are all placed in image
 * coordinates, so each step subtracts its canvas's own corner.
 */
#include "oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "host.h"
#include "loader.h"

namespace layerblend::documents::test {
namespace {

// The flag is static, so the library's Initialize runs on the first call only, before any entry
// point is handed out.
const LayerblendApi& Api() {
    const hostsim::Library& lib = hostsim::Load();
    static bool initialised = false;
    if (!initialised) {
        lib.Initialize();
        initialised = true;
    }
    return lib.api;
}

LAYERBLEND_FORM_Pixel BlendOf(int32_t mode) {
    const LayerblendApi& a = Api();
    // In BlendMode order; any other value composites as Normal.
    void* const blends[] = {
        reinterpret_cast<void*>(a.PixelBlends_Normal),     reinterpret_cast<void*>(a.PixelBlends_Multiply),
        reinterpret_cast<void*>(a.PixelBlends_Screen),     reinterpret_cast<void*>(a.PixelBlends_Overlay),
        reinterpret_cast<void*>(a.PixelBlends_Darken),     reinterpret_cast<void*>(a.PixelBlends_Lighten),
        reinterpret_cast<void*>(a.PixelBlends_ColorDodge), reinterpret_cast<void*>(a.PixelBlends_ColorBurn),
        reinterpret_cast<void*>(a.PixelBlends_HardLight),  reinterpret_cast<void*>(a.PixelBlends_SoftLight),
        reinterpret_cast<void*>(a.PixelBlends_Difference), reinterpret_cast<void*>(a.PixelBlends_Exclusion),
        reinterpret_cast<void*>(a.PixelBlends_Hue),        reinterpret_cast<void*>(a.PixelBlends_Saturation),
        reinterpret_cast<void*>(a.PixelBlends_Color),      reinterpret_cast<void*>(a.PixelBlends_Luminosity),
        reinterpret_cast<void*>(a.PixelBlends_Addition),   reinterpret_cast<void*>(a.PixelBlends_Subtract),
        reinterpret_cast<void*>(a.PixelBlends_Divide),
    };
    void* const blend = mode >= 0 && mode < 19 ? blends[mode] : blends[0];
    // Puts the mode's number in the test log when the library has no such entry.
    EXPECT_NE(blend, nullptr) << "library lacks the pixel blend of mode " << mode;
    return reinterpret_cast<LAYERBLEND_FORM_Pixel>(blend);
}

}  // namespace

Image OracleComposite(int64_t x, int64_t y, int32_t w, int32_t h, const std::vector<Piece>& pieces) {
    return OracleCompositeOnto(Image(w, h), x, y, pieces);
}

// The canvas is taken by value, so the caller's picture stays as it was. Pieces are laid down in
// the order given, bottom first.
Image OracleCompositeOnto(Image canvas, int64_t x, int64_t y, const std::vector<Piece>& pieces) {
    const int32_t w = canvas.width, h = canvas.height;
    for (const Piece& piece : pieces) {
        const LAYERBLEND_FORM_Pixel blend = BlendOf(piece.mode);
        for (int32_t py = 0; py < piece.image.height; ++py)
            for (int32_t px = 0; px < piece.image.width; ++px) {
                // Canvas column of a piece's pixel: with the piece at 5, px 2 and the canvas at 3
                // it is 4. Pieces may stick out on any side; what falls outside is skipped.
                const int64_t cx = piece.x + px - x, cy = piece.y + py - y;
                if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
                Pixel32& under = canvas.At(int32_t(cx), int32_t(cy));
                // Copied before the call, so the blend never reads from the place its result ends
                // up in.
                const Pixel32 backdrop = under, source = piece.image.At(px, py);
                Pixel32 result{};
                blend(&backdrop, &source, &result);
                under = result;
            }
    }
    return canvas;
}

::testing::AssertionResult SamePicture(const Image& have, const Image& want) {
    // Sizes must agree first, since the loop below reads both pictures at the same coordinates.
    if (have.width != want.width || have.height != want.height)
        return ::testing::AssertionFailure() << "size " << have.width << "x" << have.height << ", want " << want.width
                                             << "x" << want.height;
    for (int32_t y = 0; y < want.height; ++y)
        for (int32_t x = 0; x < want.width; ++x)
            if (std::memcmp(&have.At(x, y), &want.At(x, y), 4) != 0) {
                const Pixel32 h = have.At(x, y), w = want.At(x, y);
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << "): have (" << int(h.r) << "," << int(h.g) << "," << int(h.b)
                       << "," << int(h.a) << "), want (" << int(w.r) << "," << int(w.g) << "," << int(w.b) << ","
                       << int(w.a) << ")";
            }
    return ::testing::AssertionSuccess();
}

// The view points into this function's own copy of the picture, so scaling in place changes what
// is returned and nothing else.
Image OracleScaleAlpha(Image image, float opacity) {
    const auto scale = reinterpret_cast<LAYERBLEND_FORM_ScaleAlpha>(Api().PixelBufferUtils_ScaleAlpha);
    NativeArray view = hostsim::MakeView(image.pixels.data(), int32_t(image.pixels.size()));
    scale(&view, opacity);
    return image;
}

}  // namespace layerblend::documents::test

namespace layerblend::documents::test {
namespace {

// Right and bottom are exclusive: left 2, right 5 is three columns.
struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

Box Intersect(const Box& a, const Box& b) {
    const Box c{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return c.Empty() ? Box{} : c;
}

// `inner` is in image coordinates and must lie within the picture, whose corner is at (x, y). With
// x = -3 and inner.left = 0, output column 0 is the picture's column 3.
Image Cut(const Image& image, const Box& inner, int64_t x, int64_t y) {
    Image out(int32_t(inner.right - inner.left), int32_t(inner.bottom - inner.top));
    for (int32_t r = 0; r < out.height; ++r)
        for (int32_t c = 0; c < out.width; ++c) out.At(c, r) = image.At(int32_t(inner.left - x + c), int32_t(inner.top - y + r));
    return out;
}

// Drops colour left under alpha 0. SamePicture compares all four bytes, so such colour would count
// as a difference.
void Clear(Image& image) {
    for (Pixel32& p : image.pixels)
        if (p.a == 0) p = Pixel32{0, 0, 0, 0};
}

bool Masked(const Node& n) { return n.mask && n.mask->enabled; }
// Nodes clipped to a visible node of another kind, such as an Invert, are drawn as if they were
// not clipped.
bool CanBeBase(const Node& n) {
    return n.kind == NodeKind::Layer || n.kind == NodeKind::SolidFill || n.kind == NodeKind::Group;
}
float OpacityOf(const Node& n) {
    if (n.fill == 1.0f) return n.opacity;
    const long o = std::lround(n.opacity * 255.0), f = std::lround(n.fill * 255.0);
    return float(std::lround(double(o * f) / 255.0)) / 255.0f;
}

class Model {
public:
    Model(int64_t width, int64_t height, const OracleSource& source) : width_(width), height_(height), source_(source) {}

    Image Run(const Node& root) {
        Piece canvas{Image(int32_t(width_), int32_t(height_)), 0, 0, 0};
        Onto(Drawn(root.children), canvas);
        return canvas.image;
    }

private:
    // A node as drawn: `followers` the nodes clipped to it.
    struct Item {
        // A copy, because resolving clipping changes its flags.
        Node node;
        std::vector<Item> followers;
        std::vector<Item> members;  // a group's
    };

    // Each group's drawn members, bottom first, with clipping resolved.
    std::vector<Item> Drawn(const std::vector<Node>& nodes) {
        std::vector<Item> out;
        // The latest node that later clipped ones refer to, remembered even when hidden.
        const Node* base = nullptr;
        bool baseValid = false;
        for (const Node& n : nodes) {
            // Never drawn, yet it takes over as base, so clipped nodes above it do not reach the
            // layer below it.
            if (n.kind == NodeKind::Adjustment) {
                base = &n;
                baseValid = false;
                continue;
            }
            // Nodes clipped to a hidden base vanish with it. With no base at all, or a visible one
            // that cannot be a base, the node falls through and is drawn on its own.
            if (n.clipped && base && (baseValid || !base->visible)) {
                if (base->visible && n.visible) {
                    Item item{n, {}, Drawn(n.children)};
                    item.node.clipped = false;
                    // The last item is the base: it is visible here, and nothing is pushed between
                    // a valid base and its followers.
                    out.back().followers.push_back(std::move(item));
                    // A base is drawn as an isolated group, so an Invert inside it must not make
                    // its extent cover the canvas.
                    out.back().node.passThrough = false;
                }
                continue;
            }
            if (!n.clipped) {
                base = &n;
                baseValid = CanBeBase(n);
            }
            // Must come after the base is noted; otherwise nodes clipped to a hidden base would
            // attach to the one before it.
            if (!n.visible) continue;
            out.push_back({n, {}, Drawn(n.children)});
        }
        return out;
    }

    // With nothing to apply to the group as a whole, its members can go straight onto the canvas
    // beneath.
    static bool Dissolves(const Item& i) {
        return i.node.passThrough && i.node.opacity == 1.0f && i.node.fill == 1.0f && !Masked(i.node) && i.followers.empty();
    }

    // The part of the image a node can touch. `covers` is set instead when it acts on whatever
    // canvas it meets, as an Invert does. Followers are not counted, since they cannot reach past
    // their base.
    Box Extent(const Item& i, bool& covers) {
        covers = false;
        if (i.node.kind == NodeKind::Invert) {
            covers = true;
            return {};
        }
        if (!i.node.isGroup) {
            const Image p = source_.pixels(i.node);
            return Intersect({i.node.x, i.node.y, i.node.x + p.width, i.node.y + p.height}, {0, 0, width_, height_});
        }
        const Box all = Union(i.members, covers);
        // An Invert within an isolated group affects only that group's canvas, so it goes no
        // further up.
        covers = covers && i.node.passThrough;
        return all;
    }

    Box Union(const std::vector<Item>& items, bool& covers) {
        // Starts inside out so that the first box replaces it: in an image 40 wide, a box from 5
        // to 12 gives min(40, 5) and max(0, 12). If no box comes, it stays empty.
        Box all{width_, height_, 0, 0};
        for (const Item& i : items) {
            bool c = false;
            const Box e = Extent(i, c);
            covers = covers || c;
            if (e.Empty()) continue;
            all = {std::min(all.left, e.left), std::min(all.top, e.top), std::max(all.right, e.right),
                   std::max(all.bottom, e.bottom)};
        }
        return all.Empty() ? Box{} : all;
    }

    // Used for groups and Inverts only; the source's `pixels` must return layers already masked.
    void Mask(const Node& n, Piece& piece) {
        if (Masked(n)) piece.image = OracleMasked(piece.image, piece.x, piece.y, *n.mask, source_.mask(n));
    }

    void Fade(Piece& piece, float opacity) {
        if (opacity != 1.0f) piece.image = OracleScaleAlpha(piece.image, opacity);
        Clear(piece.image);
    }

    // `faded` is false for a clipping base, whose opacity has to wait until its followers are
    // drawn.
    std::optional<Piece> LayerPiece(const Item& i, bool faded) {
        const Image image = source_.pixels(i.node);
        bool covers = false;
        const Box e = Extent(i, covers);
        if (e.Empty()) return std::nullopt;
        Piece p{Cut(image, e, i.node.x, i.node.y), e.left, e.top, i.node.mode};
        if (faded && OpacityOf(i.node) != 1.0f) p.image = OracleScaleAlpha(p.image, OpacityOf(i.node));
        Clear(p.image);
        return p;
    }

    std::optional<Piece> GroupPiece(const Item& i) {
        bool covers = false;
        const Box e = Union(i.members, covers);
        // Also the result for a group holding only Inverts, as there is nothing in it to invert.
        if (e.Empty()) return std::nullopt;
        Piece p{Image(int32_t(e.right - e.left), int32_t(e.bottom - e.top)), e.left, e.top, i.node.mode};
        Onto(i.members, p);
        Mask(i.node, p);
        return p;
    }

    // Followers are tested first, since a base needs its own handling whether layer or group.
    // Inverts and dissolved groups change the canvas directly and leave `piece` empty; the other
    // branches hand over a piece to composite.
    void Onto(const std::vector<Item>& items, Piece& canvas) {
        for (const Item& i : items) {
            const Node& n = i.node;
            std::optional<Piece> piece;
            if (!i.followers.empty()) {
                std::optional<Piece> base = n.isGroup ? GroupPiece(i) : LayerPiece(i, false);
                if (!base) continue;
                Piece k = *base;
                // Followers blend against solid colour, and the base's alpha is put back
                // afterwards. If they turn a base pixel (200, 0, 0, 128) into (0, 0, 255, 255),
                // the outcome is (0, 0, 255, 128).
                for (Pixel32& p : k.image.pixels) p.a = 255;
                Onto(i.followers, k);
                for (size_t q = 0; q < k.image.pixels.size(); ++q) {
                    const uint8_t a = base->image.pixels[q].a;
                    const Pixel32 c = k.image.pixels[q];
                    k.image.pixels[q] = a == 0 ? Pixel32{0, 0, 0, 0} : Pixel32{c.r, c.g, c.b, a};
                }
                Fade(k, OpacityOf(n));
                k.mode = n.mode;
                piece = k;
            } else if (n.kind == NodeKind::Invert) {
                Invert(n, canvas);
            } else if (Dissolves(i)) {
                Onto(i.members, canvas);
            } else if (n.passThrough) {
                bool covers = false;
                const Box e = Extent(i, covers);
                const Box region{canvas.x, canvas.y, canvas.x + canvas.image.width, canvas.y + canvas.image.height};
                // The canvas may be smaller than the group's extent, for instance that of a
                // clipping base, and Cut needs a box within it.
                const Box on = covers ? region : Intersect(e, region);
                if (on.Empty()) continue;
                // Members blend with a copy of what lies below the group. Mask and opacity then
                // weaken that copy, which goes back over the untouched canvas as Normal; the
                // group's own mode is not used.
                Piece copy{Cut(canvas.image, on, canvas.x, canvas.y), on.left, on.top, LAYERBLEND_Normal};
                Onto(i.members, copy);
                Mask(n, copy);
                Fade(copy, OpacityOf(n));
                piece = copy;
            } else if (n.isGroup) {
                piece = GroupPiece(i);
                if (piece) Fade(*piece, OpacityOf(n));
            } else {
                piece = LayerPiece(i, true);
            }
            if (piece) canvas.image = OracleCompositeOnto(canvas.image, canvas.x, canvas.y, {*piece});
        }
    }

    // Normal of (255 - c, w) over (c, 255), the pixel's own alpha kept.
    void Invert(const Node& n, Piece& canvas) {
        Piece inverted{canvas.image, canvas.x, canvas.y, LAYERBLEND_Normal};
        // Alpha starts at 255, so after mask and opacity it is the weight of the inversion. A mask
        // value of 128 leaves 128.
        for (Pixel32& p : inverted.image.pixels) p = {uint8_t(255 - p.r), uint8_t(255 - p.g), uint8_t(255 - p.b), 255};
        Mask(n, inverted);
        if (OpacityOf(n) != 1.0f) inverted.image = OracleScaleAlpha(inverted.image, OpacityOf(n));
        Image opaque = canvas.image;
        for (Pixel32& p : opaque.pixels) p.a = 255;
        const Image mixed = OracleCompositeOnto(opaque, canvas.x, canvas.y, {inverted});
        for (size_t q = 0; q < mixed.pixels.size(); ++q) {
            const uint8_t a = canvas.image.pixels[q].a;
            const Pixel32 c = mixed.pixels[q];
            canvas.image.pixels[q] = a == 0 ? Pixel32{0, 0, 0, 0} : Pixel32{c.r, c.g, c.b, a};
        }
    }

    const int64_t width_, height_;
    // Held by reference, so the source must outlive the model.
    const OracleSource& source_;
};

}  // namespace

// Only alpha changes; colour stays even where alpha falls to 0. Pixels beyond the mask's rectangle
// take `outside`, which for a mask of zero size means every pixel.
Image OracleMasked(Image image, int64_t x, int64_t y, const NodeMask& mask, const std::vector<uint8_t>& values) {
    for (int32_t r = 0; r < image.height; ++r)
        for (int32_t c = 0; c < image.width; ++c) {
            const int64_t mx = x + c - mask.x, my = y + r - mask.y;
            const bool in = mx >= 0 && my >= 0 && mx < mask.width && my < mask.height;
            const int value = in ? values[size_t(my * mask.width + mx)] : mask.outside;
            Pixel32& p = image.At(c, r);
            // Rounds to nearest: alpha 200 under value 128 is 100.39, so 100.
            p.a = uint8_t(std::lround(p.a * value / 255.0));
        }
    return image;
}

// Only the root's children are drawn; its own opacity, mask and mode are not read.
Image OracleFlatten(const Node& root, int64_t width, int64_t height, const OracleSource& source) {
    return Model(width, height, source).Run(root);
}

}  // namespace layerblend::documents::test
