#include "flatten/flatten.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>

#include "flatten/compose.h"
#include "core/failure.h"
#include "flatten/flatten_plan.h"
#include "host/host_library.h"
#include "core/parallel.h"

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
        if (node.visible) n += node.isGroup ? CountVisible(node) : 1;
    return n;
}

void LowerTo(std::atomic<size_t>& value, size_t to) {
    for (size_t seen = value.load(); to < seen && !value.compare_exchange_weak(seen, to);) {
    }
}

// A decoded layer cut to what shows, or a flattened group.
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
        std::optional<Image> image = Flatten(plan.image);
        // Nothing shows: the image is all empty pixels.
        return image ? std::move(*image) : Image(int32_t(stack_.width), int32_t(stack_.height));
    }

private:
    // The stack's canvas, or nothing when nothing of it shows (its layers
    // are still decoded: a damaged one is an error wherever it lies).
    std::optional<Image> Flatten(const PlanPart& group) {
        const Region region{group.shown.left, group.shown.top, int32_t(group.shown.right - group.shown.left),
                            int32_t(group.shown.bottom - group.shown.top)};
        std::optional<Image> canvas;
        size_t begin = 0;
        for (size_t end : group.batchEnds) {
            std::vector<Picture> pictures(end - begin);
            Make(group, begin, end, pictures);
            std::vector<PlacedLayer> placed;
            for (size_t i = begin; i < end; ++i) {
                const Picture& p = pictures[i - begin];
                if (p.image) placed.push_back({&*p.image, p.x, p.y, group.children[i].node->mode});
            }
            if (!placed.empty()) {
                Stopwatch t(times_.composite);
                if (canvas)
                    CompositeOnto(*canvas, region, placed, limits_, threads_);
                else
                    canvas = CompositeUpright(region, placed, limits_, threads_);
            }
            begin = end;
        }
        return canvas;
    }

    // The pictures of members [begin, end): the groups first, one after
    // another (each uses the threads itself), then the layers on the
    // threads, largest first. The failure reported is that of the lowest
    // member, as if they had been made one by one in stack order.
    void Make(const PlanPart& group, size_t begin, size_t end, std::vector<Picture>& pictures) {
        std::vector<std::exception_ptr> failures(end - begin);
        size_t stop = end;  // members above a failed group need not be made
        for (size_t i = begin; i < end; ++i) {
            const PlanPart& part = group.children[i];
            if (!part.isGroup) continue;
            try {
                Picture& p = pictures[i - begin];
                p.image = Flatten(part);
                p.x = part.shown.left;
                p.y = part.shown.top;
                if (p.image && part.node->opacity != 1.0f) {
                    Stopwatch t(times_.composite);
                    ScaleAlpha(*p.image, part.node->opacity, limits_);
                }
            } catch (...) {
                failures[i - begin] = std::current_exception();
                stop = i;
                break;
            }
        }
        std::vector<size_t> order;
        for (size_t i = begin; i < stop; ++i)
            if (!group.children[i].isGroup) order.push_back(i);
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
                    pictures[i - begin] = Decode(group.children[i]);
                } catch (...) {
                    failures[i - begin] = std::current_exception();
                    LowerTo(lowestFailure, i);
                }
            });
        }
        for (const std::exception_ptr& e : failures)
            if (e) std::rethrow_exception(e);
    }

    // A layer's pixels cut to what shows of it, its opacity applied.
    Picture Decode(const PlanPart& layer) {
        const StackNode& node = *layer.node;
        Image image = layers_.Decode(node, limits_);
        if (image.width != layer.size.width || image.height != layer.size.height)
            InputError(layers_.Describe(node), "decoded size " + std::to_string(image.width) + "x" +
                                                   std::to_string(image.height) + " differs from the stated " +
                                                   std::to_string(layer.size.width) + "x" +
                                                   std::to_string(layer.size.height));
        if (layerDecoded_) layerDecoded_(node.src.empty() ? node.name : node.src);
        Picture p;
        if (layer.shown.Empty()) return p;
        const Box& s = layer.shown;
        if (s.right - s.left != image.width || s.bottom - s.top != image.height)
            CropInPlace(image, int32_t(s.left - layer.x), int32_t(s.top - layer.y), int32_t(s.right - s.left),
                        int32_t(s.bottom - s.top));
        if (node.opacity != 1.0f) ScaleAlpha(image, node.opacity, limits_);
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
