/*
 * Turns a document's stack into the one to be drawn, working on a copy. Visibility changes come
 * first, then the optional cut down to a single node, then a check of what is left, and last the
 * rewriting of clipping, fill and adjustments into simpler terms. The check either throws or
 * collects labels by feature, and these become the warnings returned with the stack.
 */
#include "flatten/prepare.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "core/failure.h"
#include "core/node_path.h"
#include "flatten/pixel_rules.h"

namespace layerblend::documents {
namespace {

// Matches one name of the path per level, topmost node first, and needs depth below names.size().
// Siblings may share a name: all of them are searched or collected, so one path can find several
// nodes. The pointers lead into the children vectors and last only while those are unchanged.
void Find(StackNode& group, const std::vector<std::string>& names, size_t depth, std::vector<StackNode*>& found) {
    for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
        if (it->name != names[depth]) continue;
        if (depth + 1 == names.size())
            found.push_back(&*it);
        else if (it->isGroup)
            Find(*it, names, depth + 1, found);
    }
}

// The offset of the group holding the node a path names (OpenRaster groups
// move their contents).
bool OffsetOf(const StackNode& group, const StackNode* node, int64_t dx, int64_t dy, int64_t& x, int64_t& y) {
    // Nodes are compared by address, so `node` must belong to this very tree and not to a copy.
    // The node's own x and y are left out of the result: a layer in a group at (10, 5), itself in
    // a group at (100, 0), gives (110, 5).
    for (const StackNode& child : group.children) {
        if (&child == node) {
            x = dx;
            y = dy;
            return true;
        }
        if (child.isGroup && OffsetOf(child, node, dx + child.x, dy + child.y, x, y)) return true;
    }
    return false;
}

class Preparer {
public:
    explicit Preparer(const PrepareOptions& options) : options_(options) {}

    PreparedStack Run(const Stack& whole) {
        PreparedStack out;
        // Every pointer found below leads into this copy; the caller's stack stays as it was.
        out.stack = whole;
        StackNode& root = out.stack.root;
        for (const std::string& path : options_.hide)
            for (StackNode* node : Named(root, path, false)) node->visible = false;
        // Done after hiding, so a path in both lists ends up visible. Groups around the node are
        // not changed, and a hidden one still hides it.
        for (const std::string& path : options_.show)
            for (StackNode* node : Named(root, path, false)) node->visible = true;
        if (options_.only || options_.onlyIndex >= 0) {
            // A path wins over an index. Taking [0] relies on Named having thrown unless exactly
            // one node matched.
            StackNode* node = options_.only ? Named(root, *options_.only, true)[0] : Numbered(root, options_.onlyIndex);
            int64_t dx = 0, dy = 0;
            OffsetOf(root, node, 0, 0, dx, dy);
            // Copied out, and its offset found, before root.children is cleared, which destroys
            // the node pointed to. The groups' offsets are added because the node now sits
            // directly under the root.
            StackNode alone = *node;
            alone.x += dx;
            alone.y += dy;
            alone.visible = true;
            // Its base is not kept, so there is nothing left to clip to.
            alone.clipped = false;
            if (options_.onlyCanvas && alone.isGroup) {
                // Over the empty image any mode but Normal copies the canvas.
                alone.passThrough = false;
                // The group's own opacity, fill and mode are dropped, but its mask and features
                // stay as they were copied.
                alone.opacity = 1.0f;
                alone.fill = 255;
                alone.mode = LAYERBLEND_Multiply;
                alone.opKnown = true;
            }
            root.children.clear();
            root.children.push_back(std::move(alone));
        }
        // Checked after the cut, so that nodes left out cannot cause a refusal, and before
        // Resolve, which removes adjustments and changes the clipping that Drawn looks at.
        Check(root);
        Resolve(root);
        for (const auto& [feature, labels] : ignored_) out.warnings.push_back(Warning(feature.first, labels, feature.second));
        if (!unknown_.empty())
            out.warnings.push_back(Warning("unknown blend mode", unknown_, "draws it as Normal"));
        return out;
    }

private:
    std::vector<StackNode*> Named(StackNode& root, const std::string& path, bool one) {
        std::vector<StackNode*> nodes = FindNodes(root, path);
        if (nodes.empty())
            throw Error(ErrorKind::Argument, options_.where + ": no layer or group '" + path + "'");
        if (one && nodes.size() > 1)
            throw Error(ErrorKind::Argument, options_.where + ": " + std::to_string(nodes.size()) +
                                                 " layers or groups are named '" + path + "'");
        return nodes;
    }

    // Counts from 0, top to bottom, a group before its contents and hidden nodes included. For
    // children A, G (holding x, y) and B, bottom first, B is 0, G 1, y 2, x 3 and A 4. The caller
    // passes no negative index.
    StackNode* Numbered(StackNode& root, int64_t index) {
        std::vector<StackNode*> all;
        std::function<void(StackNode&)> walk = [&](StackNode& group) {
            for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
                all.push_back(&*it);
                if (it->isGroup) walk(*it);
            }
        };
        walk(root);
        if (index >= int64_t(all.size()))
            throw Error(ErrorKind::Argument, options_.where + ": node " + std::to_string(index) + " is not in the document");
        return all[size_t(index)];
    }

    // Whether the node at i is drawn, its group being drawn: visible, and
    // when clipped, its base visible too.
    static bool Drawn(const std::vector<StackNode>& siblings, size_t i) {
        if (!siblings[i].visible) return false;
        if (!siblings[i].clipped) return true;
        const std::optional<size_t> base = ClipBase(siblings, i);
        // A clipped node without any base counts as drawn; Resolve then undoes its clipping.
        return !base || siblings[*base].visible;
    }

    // Refuses, or notes, what the drawn nodes use that cannot be drawn: in
    // listing order, so that the first refusal is the topmost.
    void Check(const StackNode& group) {
        for (size_t k = group.children.size(); k-- > 0;) {
            // Skips the node's contents too, so an unknown mode inside a hidden group is neither
            // refused nor noted.
            if (!Drawn(group.children, k)) continue;
            const StackNode& node = group.children[k];
            if (!node.opKnown) {
                if (!options_.unknownOpAsNormal) throw Error(ErrorKind::BadInput, node.opError);
                unknown_.push_back(node.label);
            }
            for (const Feature& f : node.features) {
                if (!options_.ignoreUnsupported)
                    InputError(options_.where, node.label + ": " + f.name + ": not supported (--ignore-unsupported " +
                                                   f.instead + options_.storedHint + ")");
                // Grouped by feature and replacement together, so that each pair makes one warning
                // line however many layers use it.
                ignored_[{f.name, f.instead}].push_back(node.label);
            }
            if (node.isGroup) Check(node);
        }
    }

    // The stack as it is drawn: clipping onto what cannot be a base undone,
    // a pass-through base drawn isolated, fill folded into opacity, and
    // adjustments that are not drawn left out.
    static void Resolve(StackNode& group) {
        std::vector<StackNode>& children = group.children;
        for (size_t i = 0; i < children.size(); ++i) {
            StackNode& node = children[i];
            if (node.clipped) {
                const std::optional<size_t> base = ClipBase(children, i);
                StackNode* b = base ? &children[*base] : nullptr;
                // Isolated before CanBeClipBase is asked, so the test sees the group as it will be
                // drawn.
                if (b && b->isGroup && b->passThrough) b->passThrough = false;
                if (!b || !CanBeClipBase(*b)) node.clipped = false;
            }
            if (node.fill != 255) {
                // Opacity is rounded to a byte first: 0.5 gives 127.5, so 128, and under fill 128
                // that becomes (16384 + 127) / 255 = 64, stored as 64 / 255. With fill 255 the
                // opacity keeps its exact value.
                const long opacity = std::lround(double(node.opacity) * 255.0);
                node.opacity = float(OpacityTimesFill(uint8_t(std::clamp(opacity, 0L, 255L)), node.fill)) / 255.0f;
                node.fill = 255;
            }
            if (node.isGroup) Resolve(node);
        }
        // Left until the loop is over, because erasing earlier would shift the indices and
        // pointers used to find clip bases.
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [](const StackNode& n) { return n.kind == NodeKind::Adjustment; }),
                       children.end());
    }

    std::string Warning(const std::string& what, const std::vector<std::string>& labels, const std::string& instead) const {
        std::string line = "warning: " + options_.where + ": " + what + " ignored on " + std::to_string(labels.size()) +
                           (labels.size() == 1 ? " layer: " : " layers: ");
        // Names three labels at most: five layers A to E read "5 layers: A, B, C and 2 more".
        const size_t shown = std::min<size_t>(labels.size(), 3);
        for (size_t i = 0; i < shown; ++i) line += (i ? ", " : "") + labels[i];
        if (labels.size() > shown) line += " and " + std::to_string(labels.size() - shown) + " more";
        return line + " (flatten " + instead + ")";
    }

    // Held by reference, so the options must outlive the Preparer; PrepareStack uses it within one
    // expression.
    const PrepareOptions& options_;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> ignored_;
    std::vector<std::string> unknown_;
};

}  // namespace

std::vector<StackNode*> FindNodes(StackNode& root, const std::string& path) {
    std::vector<StackNode*> found;
    Find(root, SplitNodePath(path), 0, found);
    return found;
}

PreparedStack PrepareStack(const Stack& stack, const PrepareOptions& options) { return Preparer(options).Run(stack); }

}  // namespace layerblend::documents
