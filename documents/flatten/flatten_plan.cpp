#include "flatten/flatten_plan.h"

#include <algorithm>

#include "core/failure.h"
#include "core/parallel.h"

namespace layerblend::documents {
namespace {

class Planner {
public:
    Planner(const Stack& stack, LayerPixels& layers, const Limits& limits, SizeCheck check)
        : stack_(stack), layers_(layers), limits_(limits), check_(check) {}

    FlattenPlan Run(int threads) {
        FlattenPlan plan;
        plan.image.kind = PartKind::Group;
        Members(stack_.root, 0, 0, plan.image);
        Collect(plan.image, plan.layers);
        Units(plan.image, plan.units);
        // Each unit's sizes in stack order, on the threads: a layer's own,
        // then its mask's.
        ParallelFor(threads, plan.units.size(), [&](size_t i) {
            PlanPart& part = *plan.units[i].part;
            if (plan.units[i].pixels) {
                part.size = layers_.Size(*part.node);
                if (!part.HasPixels()) return;  // a layer without pixels draws nothing
                check_(layers_.Describe(*part.node), part.size.width, part.size.height, limits_);
            }
            if (part.node->Masked()) {
                part.mask = layers_.MaskShape(*part.node, limits_);
                if (part.mask->width * part.mask->height != 0)
                    check_(layers_.Describe(*part.node) + ": mask", part.mask->width, part.mask->height, limits_);
            }
        });
        const Box image{0, 0, stack_.width, stack_.height};
        Shown(plan.image);
        plan.image.shown = image;
        Cover(plan.image, image);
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
                    clip.children[0].clipBase = true;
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

    // Layers with their masks, and the masks of groups, pass-through groups
    // and Invert layers, in the order the whole-picture flatten met them.
    static void Units(PlanPart& part, std::vector<PlanUnit>& units) {
        if (part.IsLayer()) {
            part.unit = int64_t(units.size());
            units.push_back({&part, true});
            return;
        }
        for (PlanPart& member : part.children) Units(member, units);
        if (part.kind != PartKind::Clip && part.node && part.node->Masked()) {
            part.unit = int64_t(units.size());
            units.push_back({&part, false});
        }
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

    const Stack& stack_;
    LayerPixels& layers_;
    const Limits& limits_;
    const SizeCheck check_;
};

}  // namespace

Box Intersect(const Box& a, const Box& b) {
    const Box c{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return c.Empty() ? Box{} : c;
}

FlattenPlan PlanFlatten(const Stack& stack, LayerPixels& layers, const Limits& limits, SizeCheck check, int threads) {
    return Planner(stack, layers, limits, check).Run(threads);
}

}  // namespace layerblend::documents
