#include "flatten/band_compose.h"

#include "core/image.h"
#include "flatten/compose.h"
#include "flatten/layer_rules.h"

namespace layerblend::documents {
namespace {

Region RegionOf(const Box& b) { return {b.left, b.top, int32_t(b.right - b.left), int32_t(b.bottom - b.top)}; }

class BandComposer {
public:
    BandComposer(int64_t top, int64_t bottom, BandInputs& inputs, const Limits& limits)
        : top_(top), bottom_(bottom), inputs_(inputs), limits_(limits) {}

    // The part of a box inside the band.
    Box InBand(const Box& b) const {
        const Box c{b.left, std::max(b.top, top_), b.right, std::min(b.bottom, bottom_)};
        return c.Empty() ? Box{} : c;
    }

    // The members of `group` composited in order onto `canvas`, which
    // covers the group's region in the band and is made when first drawn
    // on.
    void Compose(const PlanPart& group, std::optional<Image>& canvas) {
        const Box box = InBand(group.shown);
        if (box.Empty()) return;
        const Region region = RegionOf(box);
        size_t i = group.FirstMember();
        while (i < group.children.size()) {
            const PlanPart& first = group.children[i];
            if (first.WorksOnCanvas()) {
                if (!canvas) canvas.emplace(region.width, region.height);
                if (first.kind == PartKind::PassThrough)
                    PassThrough(first, *canvas, region);
                else
                    Invert(first, *canvas, region);
                ++i;
                continue;
            }
            // Every member up to the next pass-through group or Invert layer
            // in one call: the same bytes as any cut into batches.
            // A layer's picture is used where it lies in the inputs (it goes
            // back to the caller's buffers afterwards); a group's is made here.
            std::vector<BandPicture> pictures;
            std::vector<PlacedLayer> placed;
            size_t end = i;
            while (end < group.children.size() && !group.children[end].WorksOnCanvas()) ++end;
            pictures.reserve(end - i);
            for (size_t k = i; k < end; ++k) {
                const PlanPart& member = group.children[k];
                const BandPicture* p = Layer(member);
                if (!member.IsLayer()) {
                    pictures.push_back(Make(member));
                    p = &pictures.back();
                }
                if (p && p->image) placed.push_back({&*p->image, p->x, p->y, member.node->mode});
            }
            if (!placed.empty()) {
                if (canvas)
                    CompositeOnto(*canvas, region, placed, limits_);
                else
                    canvas = CompositeUpright(region, placed, limits_);
            }
            i = end;
        }
    }

private:
    BandPicture Make(const PlanPart& part) {
        BandPicture p;
        const Box box = InBand(part.shown);
        if (part.kind == PartKind::Clip) {
            p.image = ClipCanvas(part);
        } else {
            p.image = GroupCanvas(part);
            if (p.image) Faded(*p.image, part.node->opacity);
        }
        p.x = box.left;
        p.y = box.top;
        return p;
    }

    const BandPicture* Layer(const PlanPart& layer) const {
        if (!layer.IsLayer() || layer.unit < 0) return nullptr;
        return &inputs_.pictures[size_t(layer.unit)];
    }

    // A group onto a canvas of its own: its members, then its mask, with no
    // opacity yet; nothing when nothing of it shows.
    std::optional<Image> GroupCanvas(const PlanPart& group) {
        std::optional<Image> canvas;
        Compose(group, canvas);
        const Box box = InBand(group.shown);
        if (canvas) Masked(group, *canvas, box.left, box.top);
        return canvas;
    }

    // The pass-through rule: the members composited onto a copy of the
    // canvas so far, and the copy laid back over it with Normal at the
    // group's opacity, its mask included.
    void PassThrough(const PlanPart& group, Image& canvas, const Region& region) {
        const Box box = InBand(group.shown);
        if (box.Empty()) return;
        std::optional<Image> copy = Crop(canvas, int32_t(box.left - region.x), int32_t(box.top - region.y),
                                         int32_t(box.right - box.left), int32_t(box.bottom - box.top));
        Compose(group, copy);
        Masked(group, *copy, box.left, box.top);
        Faded(*copy, group.node->opacity);
        CompositeOnto(canvas, region, {{&*copy, box.left, box.top, LAYERBLEND_Normal}}, limits_);
    }

    void Invert(const PlanPart& layer, Image& canvas, const Region& region) {
        const MaskPlane* mask = layer.unit >= 0 ? &inputs_.masks[size_t(layer.unit)] : nullptr;
        InvertRows(canvas, region, mask, layer.node->opacity, limits_, Rows::All(canvas));
    }

    // A clipping group: the base's pixels made opaque, the clipped members
    // composited onto them, then the base's own alpha; composited in the
    // base's place with its mode and (here) its opacity.
    std::optional<Image> ClipCanvas(const PlanPart& clip) {
        const PlanPart& basePart = clip.children[0];
        std::optional<Image> group;
        const Image* base = nullptr;
        if (basePart.IsLayer()) {
            const BandPicture* p = Layer(basePart);
            if (p && p->image) base = &*p->image;
        } else {
            group = GroupCanvas(basePart);
            if (group) base = &*group;
        }
        std::optional<Image> canvas;
        if (base) {
            canvas.emplace(base->width, base->height);
            OpaqueCopy(*base, *canvas, Rows::All(*base));
        }
        Compose(clip, canvas);
        if (!base) return canvas;
        TakeAlphaOf(*base, *canvas, Rows::All(*base));
        group.reset();
        Faded(*canvas, clip.node->opacity);
        return canvas;
    }

    // The part's mask, when it has one, over a picture at (x, y).
    void Masked(const PlanPart& part, Image& picture, int64_t x, int64_t y) {
        if (part.unit < 0) return;
        ApplyMask(picture, x, y, inputs_.masks[size_t(part.unit)], Rows::All(picture));
    }

    // The opacity through ScaleAlpha, and no colour left under alpha 0.
    void Faded(Image& picture, float opacity) {
        if (opacity != 1.0f) ScaleAlpha(picture, opacity, limits_);
        ClearHiddenColour(picture, Rows::All(picture));
    }

    const int64_t top_, bottom_;
    BandInputs& inputs_;
    const Limits& limits_;
};

}  // namespace

Image ComposeBand(const FlattenPlan& plan, int64_t width, int64_t top, int64_t bottom, BandInputs& inputs,
                  const Limits& limits) {
    std::optional<Image> canvas;
    BandComposer(top, bottom, inputs, limits).Compose(plan.image, canvas);
    // Nothing shows: the band is all empty pixels.
    return canvas ? std::move(*canvas) : Image(int32_t(width), int32_t(bottom - top));
}

}  // namespace layerblend::documents
