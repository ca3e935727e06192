// The document boundary: a file's format chosen by its content, the tree
// listed from what the readers parse, and the flatten of either format
// through the one flattener.
#include <layerblend/documents/document.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/failure.h"
#include "core/files.h"
#include "core/parallel.h"
#include "flatten/flatten.h"
#include "openraster/png_layer_pixels.h"
#include "openraster/stack_source.h"
#include "openraster/stack_xml.h"
#include "psd/psd_groups.h"
#include "psd/psd_pixels.h"

namespace layerblend::documents {

struct Document::State {
    Format format = Format::OpenRaster;
    std::string path;
    Limits limits;
    std::unique_ptr<StackSource> source;  // OpenRaster: where stack.xml and the layers' PNGs are
    std::optional<PsdDocument> psd;       // Photoshop: the header and the layer records
    // The document as a tree of every node (Photoshop's pass-through groups
    // as groups, unknown modes kept), and its nodes by Node::index.
    Stack stack;
    std::vector<const StackNode*> nodes;

    // Where the layers' pixels come from, for `limits`.
    std::unique_ptr<LayerPixels> Pixels(const Limits& limits) const {
        if (psd) return std::make_unique<PsdLayerPixels>(*psd);
        return std::make_unique<PngLayerPixels>(*source, limits);
    }
};

namespace {

bool IsPsd(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && bytes[0] == '8' && bytes[1] == 'B' && bytes[2] == 'P' && bytes[3] == 'S';
}

// Numbers the nodes as the tree lists them: each node before its contents,
// the topmost first.
void Number(const StackNode& group, std::vector<const StackNode*>& nodes) {
    for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
        nodes.push_back(&*it);
        if (it->isGroup) Number(*it, nodes);
    }
}

std::shared_ptr<Document::State> Finish(std::shared_ptr<Document::State> state) {
    if (state->psd) {
        PsdStackOptions listing;
        listing.forFlatten = false;
        state->stack = BuildPsdStack(*state->psd, listing);
        state->format = Format::Photoshop;
    }
    Number(state->stack.root, state->nodes);
    return state;
}

std::shared_ptr<Document::State> OpenRaster(std::unique_ptr<StackSource> source, const std::string& path,
                                            const Limits& limits) {
    auto state = std::make_shared<Document::State>();
    state->path = path;
    state->limits = limits;
    state->stack = ParseStackXml(source->Read("stack.xml", kMaxTextBytes), source->Describe("stack.xml"));
    state->source = std::move(source);
    return Finish(std::move(state));
}

std::shared_ptr<Document::State> Photoshop(PsdDocument psd, const Limits& limits) {
    auto state = std::make_shared<Document::State>();
    state->path = psd.path;
    state->limits = limits;
    state->psd = std::move(psd);
    return Finish(std::move(state));
}

// Walks the tree as it is listed (each node before its contents, the
// topmost first), reading each layer's size from its header; a size the
// limits refuse is an error here, as it would be when flattening.
class TreeBuilder {
public:
    explicit TreeBuilder(const Document::State& state) : state_(state), pixels_(state.Pixels(state.limits)) {}

    Node Root() {
        Node root;
        root.isGroup = true;
        root.name = state_.stack.root.name;
        root.width = state_.stack.width;
        root.height = state_.stack.height;
        Children(state_.stack.root, root, 0, 0);
        return root;
    }

private:
    void Children(const StackNode& group, Node& into, int64_t dx, int64_t dy) {
        for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
            const StackNode& n = *it;
            Node node;
            node.index = next_++;
            node.isGroup = n.isGroup;
            node.name = n.name;
            node.source = n.src;
            node.x = dx + n.x;
            node.y = dy + n.y;
            node.op = n.op;
            node.mode = n.mode;
            node.opKnown = n.opKnown;
            node.opacity = n.opacity;
            node.visible = n.visible;
            node.features = n.features;
            if (n.isGroup) {
                Children(n, node, node.x, node.y);
            } else {
                const PictureSize size = pixels_->Size(n);
                if (size.width != 0 && size.height != 0)  // a Photoshop layer may have no pixels
                    CheckPictureSize(pixels_->Describe(n), size.width, size.height, state_.limits);
                node.width = size.width;
                node.height = size.height;
            }
            into.children.push_back(std::move(node));
        }
        std::reverse(into.children.begin(), into.children.end());
    }

    const Document::State& state_;
    std::unique_ptr<LayerPixels> pixels_;
    int64_t next_ = 0;
};

}  // namespace

Document Document::Open(const std::string& path, const OpenOptions& options) {
    if (LooksLikePsd(path)) return Document(Photoshop(ReadPsd(path, options.limits), options.limits));
    return Document(OpenRaster(OpenStackSource(path), path, options.limits));
}

Document Document::FromBytes(std::vector<uint8_t> bytes, const std::string& name, const OpenOptions& options) {
    if (IsPsd(bytes)) {
        const int64_t most = MaxPsdFileBytes(options.limits);
        if (int64_t(bytes.size()) > most)
            InputError(name, "file of " + std::to_string(bytes.size()) + " bytes is larger than the limit of " +
                                 std::to_string(most));
        return Document(Photoshop(ParsePsd(name, std::move(bytes)), options.limits));
    }
    return Document(OpenRaster(OpenStackSourceBytes(std::move(bytes), name), name, options.limits));
}

Format Document::format() const { return state_->format; }
const std::string& Document::path() const { return state_->path; }
int64_t Document::width() const { return state_->stack.width; }
int64_t Document::height() const { return state_->stack.height; }

Node Document::Tree() const { return TreeBuilder(*state_).Root(); }

Image Document::Pixels(const Node& layer, const Limits& limits) const {
    if (layer.index < 0 || size_t(layer.index) >= state_->nodes.size() || state_->nodes[size_t(layer.index)]->isGroup)
        throw Error(ErrorKind::Argument, state_->path + ": node " + std::to_string(layer.index) +
                                             " is not one of the document's layers");
    const StackNode& node = *state_->nodes[size_t(layer.index)];
    std::unique_ptr<LayerPixels> pixels = state_->Pixels(limits);
    const PictureSize size = pixels->Size(node);
    if (size.width == 0 || size.height == 0) return Image();
    CheckPictureSize(pixels->Describe(node), size.width, size.height, limits);
    return pixels->Decode(node, limits);
}

Flattened Flatten(const Document& document, const FlattenOptions& options) {
    const Document::State& state = document.state();
    RunTimes unused;
    RunTimes& times = options.times ? *options.times : unused;
    const int threads = options.threads > 0 ? options.threads : DefaultThreadCount();
    times.threads = threads;
    // The stack to flatten: for a Photoshop document, pass-through groups
    // dissolved and the features that cannot be drawn refused or left out.
    Stack stack;
    PsdIgnored ignored;
    {
        Stopwatch t(times.read);
        if (state.psd) {
            PsdStackOptions psd;
            psd.unknownKeyAsNormal = options.unknownOpAsNormal;
            psd.ignoreUnsupported = options.ignoreUnsupported;
            stack = BuildPsdStack(*state.psd, psd, &ignored);
        } else {
            if (!options.unknownOpAsNormal) RefuseUnknownOps(state.stack);
            stack = state.stack;
        }
    }
    if (options.started) options.started(VisibleLayerCount(stack));
    FlattenStackOptions flatten;
    flatten.limits = options.limits;
    flatten.threads = threads;
    flatten.layerDecoded = options.layerDecoded;
    const std::unique_ptr<LayerPixels> pixels = state.Pixels(options.limits);
    Flattened out;
    out.image = FlattenStack(stack, *pixels, flatten, times);
    if (state.psd) out.warnings = IgnoredWarnings(*state.psd, ignored);
    return out;
}

}  // namespace layerblend::documents
