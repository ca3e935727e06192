#include "flatten/flatten_plan.h"

#include <algorithm>

#include "core/failure.h"
#include "core/parallel.h"

namespace layerblend::documents {
namespace {

Box Intersect(const Box& a, const Box& b) {
    const Box c{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return c.Empty() ? Box{} : c;
}

class Planner {
public:
    Planner(const Stack& stack, LayerPixels& layers, const Limits& limits, int64_t batchPixels)
        : stack_(stack), layers_(layers), limits_(limits), batchPixels_(batchPixels) {}

    FlattenPlan Run(int threads) {
        FlattenPlan plan;
        plan.image.kind = PartKind::Group;
        Members(stack_.root, 0, 0, plan.image);
        Collect(plan.image, plan.layers);
        ParallelFor(threads, plan.layers.size(), [&](size_t i) {
            PlanPart& layer = *plan.layers[i];
            layer.size = layers_.Size(*layer.node);
            if (layer.size.width == 0 && layer.size.height == 0) return;  // a layer without pixels draws nothing
            CheckPictureSize(layers_.Describe(*layer.node), layer.size.width, layer.size.height, limits_);
        });
        const Box image{0, 0, stack_.width, stack_.height};
        Shown(plan.image);
        plan.image.shown = image;
        Cover(plan.image, image);
        Batches(plan.image, 0);
        plan.peakInFlight = peak_;
        return plan;
    }

private:
    PlanPart Part(const StackNode& node, int64_t dx, int64_t dy) {
        PlanPart part;
        part.node = &node;
        part.x = dx + node.x;
        part.y = dy + node.y;
        if (node.kind == NodeKind::Invert) {
            part.kind = PartKind::Invert;
        } else if (node.isGroup) {
            part.kind = node.passThrough ? PartKind::PassThrough : PartKind::Group;
            Members(node, part.x, part.y, part);
        } else {
            part.kind = PartKind::Layer;
        }
        return part;
    }

    // The visible members of a group, each clipping group as one part, and
    // a pass-through group that changes nothing by itself (full opacity, no
    // mask) dissolved into its members.
    void Members(const StackNode& group, int64_t dx, int64_t dy, PlanPart& into) {
        bool baseShown = false;
        for (const StackNode& node : group.children) {
            if (node.clipped) {
                if (!baseShown || !node.visible) continue;
                PlanPart& base = into.children.back();
                if (base.kind != PartKind::Clip) {
                    PlanPart clip;
                    clip.kind = PartKind::Clip;
                    clip.node = base.node;
                    clip.children.push_back(std::move(base));
                    base = std::move(clip);
                }
                base.children.push_back(Part(node, dx, dy));
                continue;
            }
            baseShown = node.visible;
            if (node.visible) into.children.push_back(Part(node, dx, dy));
        }
        for (PlanPart& part : into.children)
            if (part.kind == PartKind::Clip) Dissolve(part);
        Dissolve(into);
    }

    static void Dissolve(PlanPart& group) {
        std::vector<PlanPart> members;
        for (size_t i = 0; i < group.children.size(); ++i) {
            PlanPart& part = group.children[i];
            if (i >= group.FirstMember() && part.kind == PartKind::PassThrough && part.node->opacity == 1.0f &&
                !part.node->Masked()) {
                for (PlanPart& member : part.children) members.push_back(std::move(member));
            } else {
                members.push_back(std::move(part));
            }
        }
        group.children = std::move(members);
    }

    static void Collect(PlanPart& group, std::vector<PlanPart*>& layers) {
        for (PlanPart& part : group.children)
            if (part.IsLayer())
                layers.push_back(&part);
            else
                Collect(part, layers);
    }

    // A layer shows its part inside the image; a group, the union of what
    // its members show (nothing, when none of them shows anything); a
    // clipping group, what its base shows. An Invert layer, and a
    // pass-through group holding one, draw on all of the canvas below them
    // besides (Cover).
    void Shown(PlanPart& part) {
        switch (part.kind) {
            case PartKind::Layer:
                part.shown = Intersect({part.x, part.y, part.x + part.size.width, part.y + part.size.height},
                                       {0, 0, stack_.width, stack_.height});
                return;
            case PartKind::Invert:
                part.coversCanvas = true;
                return;
            case PartKind::Clip:
                for (PlanPart& member : part.children) Shown(member);
                part.shown = part.children[0].shown;
                return;
            case PartKind::Group:
            case PartKind::PassThrough: {
                Box all{stack_.width, stack_.height, 0, 0};
                for (PlanPart& member : part.children) {
                    Shown(member);
                    if (member.coversCanvas) part.coversCanvas = part.kind == PartKind::PassThrough;
                    if (member.shown.Empty()) continue;
                    all = {std::min(all.left, member.shown.left), std::min(all.top, member.shown.top),
                           std::max(all.right, member.shown.right), std::max(all.bottom, member.shown.bottom)};
                }
                part.shown = all.Empty() ? Box{} : all;
                return;
            }
        }
    }

    // What the members of a part draw on, within its canvas `region`.
    static void Cover(PlanPart& part, const Box& region) {
        for (PlanPart& member : part.children) {
            if (member.kind == PartKind::Invert) {
                member.shown = region;
            } else if (member.kind == PartKind::PassThrough) {
                member.shown = member.coversCanvas ? region : Intersect(member.shown, region);
                Cover(member, member.shown);
            } else if (!member.IsLayer()) {
                Cover(member, member.shown);
            }
        }
    }

    // `below`: the pixels in flight outside this stack while it is built.
    // The batches are cut first; then every member is checked in stack
    // order, a group's own members in its place.
    void Batches(PlanPart& group, int64_t below) {
        const bool clip = group.kind == PartKind::Clip;
        if (clip) {
            // The base is made before the clipping group's canvas exists.
            PlanPart& base = group.children[0];
            if (base.IsLayer())
                Fits(base, limits_.PixelsInFlight() - below);
            else
                Batches(base, below);
        }
        const int64_t canvas = group.shown.Pixels() * (clip ? 2 : 1);
        const int64_t room = limits_.PixelsInFlight() - below - canvas;
        int64_t held = 0;
        const size_t first = group.FirstMember();
        for (size_t i = first; i < group.children.size(); ++i) {
            const PlanPart& member = group.children[i];
            const int64_t n = member.InFlight();
            const bool alone = member.WorksOnCanvas();
            if (i > first && (alone || group.children[i - 1].WorksOnCanvas() ||
                              (held > 0 && (held + n > batchPixels_ || held + n > room)))) {
                group.batchEnds.push_back(i);
                held = 0;
            }
            held += n;
        }
        group.batchEnds.push_back(group.children.size());
        // A batch's groups are flattened one after another before its
        // layers are decoded, each while the groups before it are held.
        size_t begin = first;
        for (size_t end : group.batchEnds) {
            int64_t groups = 0, all = 0;
            for (size_t i = begin; i < end; ++i) {
                PlanPart& part = group.children[i];
                const int64_t n = part.InFlight();
                if (part.IsLayer()) {
                    Fits(part, room);
                } else if (part.kind == PartKind::PassThrough) {
                    Batches(part, below + canvas);
                } else if (part.kind != PartKind::Invert) {
                    Batches(part, below + canvas + groups);
                    groups += n;
                }
                all += n;
            }
            peak_ = std::max(peak_, below + canvas + all);
            begin = end;
        }
    }

    void Fits(const PlanPart& layer, int64_t room) const {
        const int64_t n = layer.InFlight();
        if (n > room)
            InputError(layers_.Describe(*layer.node),
                       "needs " + std::to_string(limits_.PixelsInFlight() - room + n) +
                           " pixels in flight at once with the canvases it is composited onto, above the "
                           "limit of " + std::to_string(limits_.PixelsInFlight()) + " (4 x --max-pixels)");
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
