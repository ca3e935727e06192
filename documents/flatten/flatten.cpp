#include "flatten/flatten.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>

#include "core/failure.h"
#include "core/image.h"
#include "core/parallel.h"
#include "flatten/compose.h"
#include "flatten/flatten_plan.h"
#include "flatten/layer_rules.h"
#include "host/host_library.h"

namespace layerblend::documents {
namespace {

// A stack's decoded layers and flattened groups hold at most this many
// times the image's pixels per batch: with the canvas and the canvas of an
// enclosing stack, memory stays near six pictures of the image's size
// however many layers the stack has, and a batch still holds enough layers
// to keep the threads busy.
constexpr int64_t kBatchImages = 4;

int64_t CountVisible(const StackNode& group) {
    int64_t n = 0;
    for (const StackNode& node : group.children)
        if (node.visible) n += node.isGroup ? CountVisible(node) : node.kind == NodeKind::Invert ? 0 : 1;
    return n;
}

void LowerTo(std::atomic<size_t>& value, size_t to) {
    for (size_t seen = value.load(); to < seen && !value.compare_exchange_weak(seen, to);) {
    }
}

Region RegionOf(const Box& b) {
    return {b.left, b.top, int32_t(b.right - b.left), int32_t(b.bottom - b.top)};
}

// A decoded layer cut to what shows, or a flattened group or clipping group.
struct Picture {
    std::optional<Image> image;  // empty: nothing of it shows (or not made, after a failure)
    int64_t x = 0, y = 0;
};

class Flattener {
public:
    Flattener(const Stack& stack, LayerPixels& layers, const FlattenStackOptions& options, RunTimes& times)
        : stack_(stack), layers_(layers), limits_(options.limits), threads_(std::max(options.threads, 1)),
          layerDecoded_(options.layerDecoded), times_(times) {}

    Image Run() {
        CheckPictureSize(stack_.where + ": image size", stack_.width, stack_.height, limits_);
        FlattenPlan plan;
        {
            Stopwatch t(times_.read);
            plan = PlanFlatten(stack_, layers_, limits_, kBatchImages * stack_.width * stack_.height, threads_);
        }
        std::optional<Image> image;
        Compose(plan.image, image);
        // Nothing shows: the image is all empty pixels.
        return image ? std::move(*image) : Image(int32_t(stack_.width), int32_t(stack_.height));
    }

private:
    // The members of `group` composited in order onto `canvas`, which
    // covers the group's region and is made when first drawn on (so that
    // it is not held while the first batch is decoded). When the region is
    // empty the members are still made, so that a damaged layer is an
    // error wherever it lies.
    void Compose(const PlanPart& group, std::optional<Image>& canvas) {
        const Region region = RegionOf(group.shown);
        const bool live = !group.shown.Empty();
        size_t begin = group.FirstMember();
        for (size_t end : group.batchEnds) {
            if (end == begin) continue;  // a group without members
            const PlanPart& first = group.children[begin];
            if (first.WorksOnCanvas()) {
                if (live && !canvas) canvas.emplace(region.width, region.height);
                Image* on = live ? &*canvas : nullptr;
                if (first.kind == PartKind::PassThrough)
                    PassThrough(first, on, region);
                else
                    Invert(first, on, region);
                begin = end;
                continue;
            }
            std::vector<Picture> pictures(end - begin);
            Make(group, begin, end, pictures);
            std::vector<PlacedLayer> placed;
            for (size_t i = begin; i < end; ++i) {
                const Picture& p = pictures[i - begin];
                if (p.image) placed.push_back({&*p.image, p.x, p.y, group.children[i].node->mode});
            }
            if (live && !placed.empty()) {
                Stopwatch t(times_.composite);
                if (canvas)
                    CompositeOnto(*canvas, region, placed, limits_, threads_);
                else
                    canvas = CompositeUpright(region, placed, limits_, threads_);
            }
            begin = end;
        }
    }

    // A group onto a canvas of its own: its members, then its mask, with no
    // opacity yet; nothing when nothing of it shows.
    std::optional<Image> GroupCanvas(const PlanPart& group) {
        std::optional<Image> canvas;
        Compose(group, canvas);
        if (canvas) Masked(*group.node, *canvas, group.shown.left, group.shown.top);
        return canvas;
    }

    // The pass-through rule: the members composited onto a copy of the
    // canvas so far, and the copy laid back over it with Normal at the
    // group's opacity, its mask included.
    void PassThrough(const PlanPart& group, Image* canvas, const Region& region) {
        std::optional<Image> copy;
        if (canvas && !group.shown.Empty())
            copy = Crop(*canvas, int32_t(group.shown.left - region.x), int32_t(group.shown.top - region.y),
                        int32_t(group.shown.right - group.shown.left), int32_t(group.shown.bottom - group.shown.top));
        const bool live = copy.has_value();
        Compose(group, copy);
        if (!live) return;
        Masked(*group.node, *copy, group.shown.left, group.shown.top);
        Faded(*copy, group.node->opacity);
        Stopwatch t(times_.composite);
        CompositeOnto(*canvas, region, {{&*copy, group.shown.left, group.shown.top, LAYERBLEND_Normal}}, limits_,
                      threads_);
    }

    void Invert(const PlanPart& layer, Image* canvas, const Region& region) {
        std::optional<MaskPlane> mask;
        if (layer.node->Masked()) mask = layers_.Mask(*layer.node, limits_);
        if (!canvas) return;
        Stopwatch t(times_.composite);
        const int32_t rows = BandRows(canvas->width, canvas->height, threads_);
        const size_t bands = size_t((int64_t(canvas->height) + rows - 1) / rows);
        ParallelFor(threads_, bands, [&](size_t i) {
            const int32_t top = int32_t(i) * rows;
            InvertRows(*canvas, region, mask ? &*mask : nullptr, layer.node->opacity, limits_,
                       {top, std::min(rows, canvas->height - top)});
        });
    }

    // A clipping group: the base's pixels made opaque, the clipped members
    // composited onto them, then the base's own alpha; composited in the
    // base's place with its mode and (here) its opacity.
    std::optional<Image> ClipCanvas(const PlanPart& clip) {
        const PlanPart& basePart = clip.children[0];
        std::optional<Image> base;
        if (basePart.IsLayer()) {
            Picture p = Decode(basePart, false);
            base = std::move(p.image);
        } else {
            base = GroupCanvas(basePart);
        }
        std::optional<Image> canvas;
        if (base) {
            canvas.emplace(base->width, base->height);
            OpaqueCopy(*base, *canvas, Rows::All(*base));
        }
        Compose(clip, canvas);
        if (!base) return canvas;
        TakeAlphaOf(*base, *canvas, Rows::All(*base));
        base.reset();
        Faded(*canvas, clip.node->opacity);
        return canvas;
    }

    // The node's mask, when it has one, over a picture at (x, y).
    void Masked(const StackNode& node, Image& picture, int64_t x, int64_t y) {
        if (!node.Masked()) return;
        const MaskPlane mask = layers_.Mask(node, limits_);
        ApplyMask(picture, x, y, mask, Rows::All(picture));
    }

    // The opacity through ScaleAlpha, and no colour left under alpha 0.
    void Faded(Image& picture, float opacity) {
        if (opacity != 1.0f) ScaleAlpha(picture, opacity, limits_);
        ClearHiddenColour(picture, Rows::All(picture));
    }

    // The pictures of members [begin, end): the groups and clipping groups
    // first, one after another (each uses the threads itself), then the
    // layers on the threads, largest first. The failure reported is that
    // of the lowest member, as if they had been made one by one in stack
    // order.
    void Make(const PlanPart& group, size_t begin, size_t end, std::vector<Picture>& pictures) {
        std::vector<std::exception_ptr> failures(end - begin);
        size_t stop = end;  // members above a failed group need not be made
        for (size_t i = begin; i < end; ++i) {
            const PlanPart& part = group.children[i];
            if (part.IsLayer()) continue;
            try {
                Picture& p = pictures[i - begin];
                if (part.kind == PartKind::Clip) {
                    p.image = ClipCanvas(part);
                } else {
                    p.image = GroupCanvas(part);
                    if (p.image) {
                        Stopwatch t(times_.composite);
                        Faded(*p.image, part.node->opacity);
                    }
                }
                p.x = part.shown.left;
                p.y = part.shown.top;
            } catch (...) {
                failures[i - begin] = std::current_exception();
                stop = i;
                break;
            }
        }
        std::vector<size_t> order;
        for (size_t i = begin; i < stop; ++i)
            if (group.children[i].IsLayer()) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return group.children[a].InFlight() > group.children[b].InFlight();
        });
        std::atomic<size_t> lowestFailure{stop};
        {
            Stopwatch t(times_.decode);
            ParallelFor(threads_, order.size(), [&](size_t k) {
                const size_t i = order[k];
                if (i > lowestFailure.load()) return;  // its failure could not be the one reported
                try {
                    pictures[i - begin] = Decode(group.children[i], true);
                } catch (...) {
                    failures[i - begin] = std::current_exception();
                    LowerTo(lowestFailure, i);
                }
            });
        }
        for (const std::exception_ptr& e : failures)
            if (e) std::rethrow_exception(e);
    }

    // A layer's pixels cut to what shows of it, its mask applied and, with
    // `faded`, its opacity; no colour left under alpha 0.
    Picture Decode(const PlanPart& layer, bool faded) {
        const StackNode& node = *layer.node;
        Picture p;
        if (layer.size.width == 0 && layer.size.height == 0) return p;
        Image image = layers_.Decode(node, limits_);
        if (image.width != layer.size.width || image.height != layer.size.height)
            InputError(layers_.Describe(node), "decoded size " + std::to_string(image.width) + "x" +
                                                   std::to_string(image.height) + " differs from the stated " +
                                                   std::to_string(layer.size.width) + "x" +
                                                   std::to_string(layer.size.height));
        if (layerDecoded_) layerDecoded_(node.src.empty() ? node.name : node.src);
        std::optional<MaskPlane> mask;
        if (node.Masked()) mask = layers_.Mask(node, limits_);
        if (layer.shown.Empty()) return p;
        const Box& s = layer.shown;
        if (s.right - s.left != image.width || s.bottom - s.top != image.height)
            CropInPlace(image, int32_t(s.left - layer.x), int32_t(s.top - layer.y), int32_t(s.right - s.left),
                        int32_t(s.bottom - s.top));
        if (mask) ApplyMask(image, s.left, s.top, *mask, Rows::All(image));
        if (faded && node.opacity != 1.0f) ScaleAlpha(image, node.opacity, limits_);
        // Cleared after the mask and the opacity: a pixel they make
        // transparent must not bring its colour into the canvas either
        // (and one that was transparent stays so).
        ClearHiddenColour(image, Rows::All(image));
        p.image = std::move(image);
        p.x = s.left;
        p.y = s.top;
        return p;
    }

    const Stack& stack_;
    LayerPixels& layers_;
    const Limits limits_;
    const int threads_;
    const std::function<void(const std::string&)> layerDecoded_;
    RunTimes& times_;
};

}  // namespace

Image FlattenStack(const Stack& stack, LayerPixels& layers, const FlattenStackOptions& options, RunTimes& times) {
    return Flattener(stack, layers, options, times).Run();
}

int64_t VisibleLayerCount(const Stack& stack) { return CountVisible(stack.root); }

}  // namespace layerblend::documents
