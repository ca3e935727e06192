#include "flatten/flatten_plan.h"

#include <algorithm>

#include "core/failure.h"
#include "core/parallel.h"

namespace layerblend::documents {
namespace {

class Planner {
public:
    Planner(const Stack& stack, LayerPixels& layers, const Limits& limits, int64_t batchPixels)
        : stack_(stack), layers_(layers), limits_(limits), batchPixels_(batchPixels) {}

    FlattenPlan Run(int threads) {
        FlattenPlan plan;
        plan.image.isGroup = true;
        Members(stack_.root, 0, 0, plan.image);
        Collect(plan.image, plan.layers);
        ParallelFor(threads, plan.layers.size(), [&](size_t i) {
            PlanPart& layer = *plan.layers[i];
            layer.size = layers_.Size(*layer.node);
            CheckPictureSize(layers_.Describe(*layer.node), layer.size.width, layer.size.height, limits_);
        });
        Shown(plan.image);
        plan.image.shown = {0, 0, stack_.width, stack_.height};
        Batches(plan.image, 0);
        plan.peakInFlight = peak_;
        return plan;
    }

private:
    void Members(const StackNode& group, int64_t dx, int64_t dy, PlanPart& into) {
        for (const StackNode& node : group.children) {
            if (!node.visible) continue;
            PlanPart part;
            part.node = &node;
            part.isGroup = node.isGroup;
            part.x = dx + node.x;
            part.y = dy + node.y;
            if (node.isGroup) Members(node, part.x, part.y, part);
            into.children.push_back(std::move(part));
        }
    }

    static void Collect(PlanPart& group, std::vector<PlanPart*>& layers) {
        for (PlanPart& part : group.children)
            if (part.isGroup)
                Collect(part, layers);
            else
                layers.push_back(&part);
    }

    // A layer shows its part inside the image; a group, the union of what
    // its members show (nothing, when none of them shows anything).
    void Shown(PlanPart& group) {
        Box all{stack_.width, stack_.height, 0, 0};
        for (PlanPart& part : group.children) {
            if (part.isGroup) {
                Shown(part);
            } else {
                part.shown = {std::max<int64_t>(part.x, 0), std::max<int64_t>(part.y, 0),
                              std::min(part.x + part.size.width, stack_.width),
                              std::min(part.y + part.size.height, stack_.height)};
            }
            if (part.shown.Empty()) continue;
            all = {std::min(all.left, part.shown.left), std::min(all.top, part.shown.top),
                   std::max(all.right, part.shown.right), std::max(all.bottom, part.shown.bottom)};
        }
        group.shown = all.Empty() ? Box{} : all;
    }

    // `below`: the pixels in flight outside this stack while it is built.
    // The batches are cut first; then every member is checked in stack
    // order, a group's own members in its place.
    void Batches(PlanPart& group, int64_t below) {
        const int64_t canvas = group.shown.Pixels();
        const int64_t room = limits_.PixelsInFlight() - below - canvas;
        int64_t held = 0;
        for (size_t i = 0; i < group.children.size(); ++i) {
            const int64_t n = group.children[i].InFlight();
            if (held > 0 && (held + n > batchPixels_ || held + n > room)) {
                group.batchEnds.push_back(i);
                held = 0;
            }
            held += n;
        }
        group.batchEnds.push_back(group.children.size());
        // A batch's groups are flattened one after another before its
        // layers are decoded, each while the groups before it are held.
        size_t begin = 0;
        for (size_t end : group.batchEnds) {
            int64_t groups = 0, all = 0;
            for (size_t i = begin; i < end; ++i) {
                PlanPart& part = group.children[i];
                const int64_t n = part.InFlight();
                if (part.isGroup) {
                    Batches(part, below + canvas + groups);
                    groups += n;
                } else if (n > room) {
                    InputError(layers_.Describe(*part.node),
                               "needs " + std::to_string(below + canvas + n) +
                                   " pixels in flight at once with the canvases it is composited onto, above the "
                                   "limit of " + std::to_string(limits_.PixelsInFlight()) + " (4 x --max-pixels)");
                }
                all += n;
            }
            peak_ = std::max(peak_, below + canvas + all);
            begin = end;
        }
    }

    const Stack& stack_;
    LayerPixels& layers_;
    const Limits& limits_;
    const int64_t batchPixels_;
    int64_t peak_ = 0;
};

}  // namespace

FlattenPlan PlanFlatten(const Stack& stack, LayerPixels& layers, const Limits& limits, int64_t batchPixels,
                        int threads) {
    return Planner(stack, layers, limits, batchPixels).Run(threads);
}

}  // namespace layerblend::documents
