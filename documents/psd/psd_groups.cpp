/*
 * Turns the flat, bottom-first list of layer records into a tree of stack nodes. Build walks the
 * records once with a stack of open groups, Node converts one record, and Clipping runs over a
 * finished list of siblings to note what the flatten will draw differently. Unbalanced or too
 * deeply nested groups are input errors, while an unknown blend key is just recorded on its node.
 */
#include "psd/psd_groups.h"

#include "core/failure.h"
#include "psd/psd_blend_keys.h"

namespace layerblend::documents {
namespace {

// Keeps a reference to the document, not a copy, so the document must outlive the builder.
class Builder {
public:
    explicit Builder(const PsdDocument& doc) : doc_(doc) {}

    // Entry 0 of `open` is the root; a divider opens an entry and the group's own record closes
    // it. The records divider, A, B, G, C, with G a folder, give a root holding G and C, and G
    // holding A and B.
    Stack Build() {
        std::vector<Open> open(1);
        for (const PsdRecord& rec : doc_.records) {
            if (rec.section == kPsdDivider) {
                // The root counts in open.size(), so with kMaxNesting groups open the size is
                // kMaxNesting + 1 and a further divider is refused.
                if (open.size() > size_t(kMaxNesting))
                    InputError(doc_.path, rec.Label() + ": groups nested deeper than " + std::to_string(kMaxNesting));
                open.push_back({&rec, {}});
                continue;
            }
            if (rec.section == kPsdLayer) {
                open.back().children.push_back(Node(rec));
                continue;
            }
            if (open.size() == 1)
                InputError(doc_.path, rec.Label() + ": a group's record without the divider that closes it below "
                                                    "(unbalanced groups)");
            StackNode group = Node(rec);
            group.isGroup = true;
            group.kind = NodeKind::Group;
            // The children are moved out before pop_back destroys their entry; the group then
            // joins the list of the entry below it.
            group.children = std::move(open.back().children);
            open.pop_back();
            // Run once the list is complete and in its final order, since a clipped layer's base
            // is looked for among its siblings.
            Clipping(group.children);
            open.back().children.push_back(std::move(group));
        }
        // An entry above the root was pushed by a divider, so its `divider` pointer is set here.
        if (open.size() > 1)
            InputError(doc_.path, "the divider of " + open.back().divider->Label() +
                                      " has no group record above it (unbalanced groups)");
        Stack stack;
        stack.width = doc_.header.width;
        stack.height = doc_.header.height;
        stack.where = doc_.path;
        stack.root.isGroup = true;
        stack.root.kind = NodeKind::Group;
        stack.root.children = std::move(open[0].children);
        // No record closes the root, so its clipping is checked here.
        Clipping(stack.root.children);
        return stack;
    }

private:
    struct Open {
        const PsdRecord* divider = nullptr;
        std::vector<StackNode> children;
    };

    // Adds a feature once per name: a base with three layers clipped to it gets its note a single
    // time.
    static void AddFeature(StackNode& node, const std::string& name, const std::string& instead) {
        for (const Feature& f : node.features)
            if (f.name == name) return;
        node.features.push_back({name, instead});
    }

    // The clipping the flatten cannot draw, on the nodes it concerns.
    void Clipping(std::vector<StackNode>& siblings) const {
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (!siblings[i].clipped) continue;
            const std::optional<size_t> base = ClipBase(siblings, i);
            if (!base) {
                AddFeature(siblings[i], "clipping mask without a base", "draws the layer unclipped");
                continue;
            }
            // The note goes on the node that is drawn differently: the clipped layer when its
            // clipping is dropped, the base when the base itself changes.
            StackNode& b = siblings[*base];
            if (b.kind == NodeKind::Invert || b.kind == NodeKind::Adjustment)
                AddFeature(siblings[i], "clipping mask onto an adjustment layer", "draws the layer unclipped");
            else if (b.passThrough)
                AddFeature(b, "clipping masks onto a pass-through group", "draws the group as an isolated group");
            // This lookup works because Node sets `key` to the record's index.
            if (!doc_.records[size_t(b.key)].clipAsGroup)
                AddFeature(b, "clipped layers not blended as a group", "blends them as a group");
        }
    }

    // Serves layers and groups alike; Build adds the children and the group marks afterwards.
    StackNode Node(const PsdRecord& rec) {
        StackNode n;
        n.key = rec.index;
        n.name = rec.name;
        n.label = rec.Label();
        n.kind = rec.kind;
        n.opacity = float(rec.opacity) / 255.0f;
        n.fill = rec.fill;
        n.visible = !rec.Hidden();
        n.clipped = rec.clipping != 0;
        n.op = BlendKeyName(rec.key);
        // `key` counts from 0 and `src` from 1: index 2 is "record 3".
        n.src = "record " + std::to_string(rec.index + 1);
        n.features = rec.features;
        const PsdChannel* channel = nullptr;
        // Both are needed: mask data without a channel has no pixels to read, so the node gets no
        // mask.
        if (const PsdMask* mask = UserMask(rec, channel); mask && channel) {
            NodeMask m;
            m.x = mask->rect.left;
            m.y = mask->rect.top;
            m.width = mask->rect.Width();
            m.height = mask->rect.Height();
            m.outside = mask->defaultColour;
            m.enabled = !mask->disabled;
            n.mask = m;
        }
        const bool group = rec.section != kPsdLayer;
        if (const auto mode = ModeFromBlendKey(rec.key)) {
            n.mode = *mode;
        } else if (group && rec.key == kPassThroughKey) {
            n.passThrough = true;
        } else {
            // The message is stored rather than raised, so the stack can still be built and the
            // key dealt with later. The pass-through key on a plain layer ends up here too.
            n.opKnown = false;
            n.opError = doc_.path + ": " + rec.Label() + ": unsupported blend key " + n.op + "; supported: " +
                        SupportedBlendKeys() + " (--unknown-op=normal composites it as Normal)";
        }
        if (rec.fill != 255 && IsFillSensitive(n.mode))
            AddFeature(n, "fill opacity with " + n.op, "draws the fill as opacity");
        if (!group) {
            n.x = rec.rect.left;
            n.y = rec.rect.top;
            // A solid fill without pixels covers the image.
            if (rec.kind == NodeKind::SolidFill && rec.rect.Empty()) n.x = n.y = 0;
        }
        return n;
    }

    // Photoshop fades these modes differently under fill than under opacity.
    static bool IsFillSensitive(int32_t mode) {
        return mode == LAYERBLEND_ColorDodge || mode == LAYERBLEND_ColorBurn || mode == LAYERBLEND_Addition ||
               mode == LAYERBLEND_Difference;
    }

    const PsdDocument& doc_;
};

}  // namespace

Stack BuildPsdStack(const PsdDocument& doc) { return Builder(doc).Build(); }

}  // namespace layerblend::documents
