#include "psd/psd_groups.h"

#include "core/failure.h"
#include "psd/psd_blend_keys.h"

namespace layerblend::documents {
namespace {

class Builder {
public:
    Builder(const PsdDocument& doc, const PsdStackOptions& options, PsdIgnored* ignored)
        : doc_(doc), options_(options), ignored_(ignored) {}

    Stack Build() {
        std::vector<Open> open(1);
        for (const PsdRecord& rec : doc_.records) {
            if (rec.section == kPsdDivider) {
                if (open.size() > size_t(kMaxNesting))
                    InputError(doc_.path, rec.Label() + ": groups nested deeper than " + std::to_string(kMaxNesting));
                open.push_back({&rec, {}});
                continue;
            }
            if (rec.section == kPsdLayer) {
                Layer(rec, open.back().children);
                continue;
            }
            if (open.size() == 1)
                InputError(doc_.path, rec.Label() + ": a group's record without the divider that closes it below "
                                                    "(unbalanced groups)");
            std::vector<StackNode> children = std::move(open.back().children);
            open.pop_back();
            Group(rec, std::move(children), open.back().children);
        }
        if (open.size() > 1)
            InputError(doc_.path, "the divider of " + open.back().divider->Label() +
                                      " has no group record above it (unbalanced groups)");
        Stack stack;
        stack.width = doc_.header.width;
        stack.height = doc_.header.height;
        stack.where = doc_.path;
        stack.root.isGroup = true;
        stack.root.children = std::move(open[0].children);
        return stack;
    }

private:
    struct Open {
        const PsdRecord* divider = nullptr;
        std::vector<StackNode> children;
    };

    // Errors, or under ignoreUnsupported notes, the features the tool
    // cannot draw.
    std::vector<std::string> Features(const PsdRecord& rec) {
        std::vector<std::string> features = rec.features;
        if (rec.section != kPsdLayer && rec.mask.present && !rec.mask.disabled) features.push_back("mask on a group");
        if (!options_.forFlatten) return features;
        for (const std::string& f : features) {
            if (!options_.ignoreUnsupported)
                InputError(doc_.path, rec.Label() + ": " + f + ": not supported (--ignore-unsupported " +
                                          (rec.adjustment ? "leaves the layer out" : "draws the layer without it") + ")");
            if (ignored_) (*ignored_)[f].push_back(rec.Label());
        }
        return features;
    }

    StackNode Node(const PsdRecord& rec, const std::vector<std::string>& features) {
        StackNode n;
        n.key = rec.index;
        n.name = rec.name;
        n.opacity = float(rec.opacity) / 255.0f;
        n.visible = !rec.Hidden();
        n.op = BlendKeyName(rec.key);
        n.src = "record " + std::to_string(rec.index + 1);
        n.features = features;
        if (const auto mode = ModeFromBlendKey(rec.key)) {
            n.mode = *mode;
        } else if (!(rec.section != kPsdLayer && rec.key == kPassThroughKey)) {
            n.opKnown = false;
            if (options_.forFlatten && !options_.unknownKeyAsNormal)
                InputError(doc_.path, rec.Label() + ": unsupported blend key " + n.op +
                                          "; supported: " + SupportedBlendKeys() +
                                          " (--unknown-op=normal composites it as Normal)");
        }
        return n;
    }

    void Layer(const PsdRecord& rec, std::vector<StackNode>& into) {
        const std::vector<std::string> features = Features(rec);
        StackNode n = Node(rec, features);
        if (options_.forFlatten && (rec.rect.Empty() || rec.adjustment)) return;
        n.x = rec.rect.left;
        n.y = rec.rect.top;
        into.push_back(std::move(n));
    }

    void Group(const PsdRecord& rec, std::vector<StackNode> children, std::vector<StackNode>& into) {
        const std::vector<std::string> features = Features(rec);
        StackNode n = Node(rec, features);
        n.isGroup = true;
        n.children = std::move(children);
        if (options_.forFlatten && rec.key == kPassThroughKey) {
            if (rec.opacity == 255) {
                // Pass-through: the children composite straight onto what
                // lies below the group.
                for (StackNode& child : n.children) {
                    child.visible = child.visible && n.visible;
                    into.push_back(std::move(child));
                }
                return;
            }
            // The stack model has no pass-through at partial opacity: the
            // group is composited on its own, as Normal, then faded.
            n.mode = 0;
        }
        into.push_back(std::move(n));
    }

    const PsdDocument& doc_;
    const PsdStackOptions& options_;
    PsdIgnored* ignored_;
};

}  // namespace

Stack BuildPsdStack(const PsdDocument& doc, const PsdStackOptions& options, PsdIgnored* ignored) {
    return Builder(doc, options, ignored).Build();
}

std::vector<std::string> IgnoredWarnings(const PsdDocument& doc, const PsdIgnored& ignored) {
    std::vector<std::string> lines;
    for (const auto& [feature, labels] : ignored) {
        std::string line = "warning: " + doc.path + ": " + feature + " ignored on " + std::to_string(labels.size()) +
                           (labels.size() == 1 ? " layer: " : " layers: ");
        const size_t shown = std::min<size_t>(labels.size(), 3);
        for (size_t i = 0; i < shown; ++i) line += (i ? ", " : "") + labels[i];
        if (labels.size() > shown) line += " and " + std::to_string(labels.size() - shown) + " more";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace layerblend::documents
