// The document boundary: a file's format chosen by its content, the tree
// listed from what the readers parse, a layer's pixels and the stored
// picture. (The flatten is document_flatten.cpp.)
#include "document_state.h"

#include <layerblend/documents/png.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/byte_source.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/image.h"
#include "core/node_path.h"
#include "core/size_limits.h"
#include "core/parallel.h"
#include "flatten/flatten.h"
#include "flatten/layer_rules.h"
#include "flatten/prepare.h"
#include "openraster/png_layer_pixels.h"
#include "openraster/stack_source.h"
#include "openraster/stack_xml.h"
#include "psd/psd_groups.h"
#include "psd/psd_pixels.h"

namespace layerblend::documents {

namespace {

// Input shorter than four bytes is no match, and FromBytes then hands it to the OpenRaster reader.
bool IsPsd(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && bytes[0] == '8' && bytes[1] == 'B' && bytes[2] == 'P' && bytes[3] == 'S';
}

// Numbers the nodes as the tree lists them: each node before its contents,
// the topmost first.
void Number(const StackNode& group, std::vector<const StackNode*>& nodes) {
    for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
        // The pointers lead into the stack's own vectors, so the stack must not be changed or
        // moved once it is numbered. A node's position in this list is the index that NodeOf looks
        // up.
        nodes.push_back(&*it);
        if (it->isGroup) Number(*it, nodes);
    }
}

// An unlisted number gets a name instead of an error, so Finish does not fail over it.
const char* CompressionName(int compression) {
    switch (compression) {
        case 0: return "raw";
        case 1: return "RLE";
        case 2: return "ZIP";
        case 3: return "ZIP with prediction";
        default: return "unknown compression";
    }
}

// The last step for both formats: a Photoshop document gets its stack and stored picture details
// here, while an OpenRaster state arrives with them filled in.
std::shared_ptr<Document::State> Finish(std::shared_ptr<Document::State> state) {
    if (state->psd) {
        state->stack = BuildPsdStack(*state->psd);
        state->format = Format::Photoshop;
        const PsdStoredPicture& s = state->psd->stored;
        state->stored = {s.present, CompressionName(s.compression), int64_t(s.length)};
    }
    // Comes after the stack is in its final place, because the list points into it. Passing the
    // shared pointer on does not move the state.
    Number(state->stack.root, state->nodes);
    return state;
}

// A stack.xml that cannot be read or parsed fails the opening, whereas a missing merged image just
// leaves the stored picture marked absent.
std::shared_ptr<Document::State> OpenRaster(std::unique_ptr<StackSource> source, const std::string& path,
                                            const Limits& limits) {
    auto state = std::make_shared<Document::State>();
    state->path = path;
    state->limits = limits;
    state->stack = ParseStackXml(source->Read("stack.xml", kMaxTextBytes), source->Describe("stack.xml"));
    try {
        // Eight bytes show that the entry holds something; what they contain is not examined here,
        // and the length is reported as 0.
        const std::vector<uint8_t> head = source->ReadHead(kMergedImage, 8, limits.MaxFileBytes());
        state->stored = {head.size() == 8, "PNG", 0};
    } catch (const Error&) {
        // No stored picture (or one too large to read, which --merged reports).
    }
    // Handed over after the last read through the local pointer, which is null from here on.
    state->source = std::move(source);
    return Finish(std::move(state));
}

std::shared_ptr<Document::State> Photoshop(PsdDocument psd, const Limits& limits) {
    auto state = std::make_shared<Document::State>();
    // The path is copied before psd is moved from below.
    state->path = psd.path;
    state->limits = limits;
    state->psd = std::move(psd);
    return Finish(std::move(state));
}

// Walks the tree as it is listed (each node before its contents, the
// topmost first), reading each layer's size from its header; a size the
// document's limits refuse is an error here, as it would be when
// flattening.
class TreeBuilder {
public:
    // One LayerPixels serves the whole walk, made with the limits the document was opened with.
    explicit TreeBuilder(const Document::State& state) : state_(state), pixels_(state.Pixels(state.limits)) {}

    Node Root() {
        Node root;
        root.isGroup = true;
        root.kind = NodeKind::Group;
        root.name = state_.stack.root.name;
        root.width = state_.stack.width;
        root.height = state_.stack.height;
        // Starts with no names, so the root's own name does not appear in the paths of its nodes.
        Children(state_.stack.root, root, 0, 0, {});
        return root;
    }

private:
    // dx and dy are the group's position in the image and names its path from the top. With a
    // group at (5, 5) holding a group at (10, 20), a layer at (1, 2) in the inner one comes out at
    // (16, 27).
    void Children(const StackNode& group, Node& into, int64_t dx, int64_t dy, const std::vector<std::string>& names) {
        for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
            const StackNode& n = *it;
            Node node;
            // Taken before the contents are walked, in the same order as Number, so that the index
            // finds this node again in state.nodes. Changing one of the two walks alone would make
            // NodeOf return the wrong node.
            node.index = next_++;
            node.isGroup = n.isGroup;
            node.kind = n.kind;
            node.name = n.name;
            std::vector<std::string> path = names;
            path.push_back(n.name);
            node.path = JoinNodePath(path);
            node.source = n.src;
            node.x = dx + n.x;
            node.y = dy + n.y;
            node.op = n.op;
            node.mode = n.mode;
            node.opKnown = n.opKnown;
            node.opacity = n.opacity;
            // 255 becomes 1.0 and 128 about 0.502.
            node.fill = float(n.fill) / 255.0f;
            node.visible = n.visible;
            node.passThrough = n.passThrough;
            node.clipped = n.clipped;
            node.mask = n.mask;
            for (const Feature& f : n.features) node.features.push_back(f.name);
            if (n.isGroup) {
                Children(n, node, node.x, node.y, path);
            } else if (n.kind != NodeKind::Invert && n.kind != NodeKind::Adjustment) {
                // Groups, Invert and adjustment nodes are not asked for a size. The streamed check
                // is used because the tree needs just the size, not the whole picture in memory.
                const PictureSize size = pixels_->Size(n);
                if (size.width != 0 && size.height != 0)  // a Photoshop layer may have no pixels
                    CheckStreamedSize(pixels_->Describe(n), size.width, size.height, state_.limits);
                node.width = size.width;
                node.height = size.height;
            }
            into.children.push_back(std::move(node));
        }
        // The walk went topmost first for the sake of the numbering; this restores the
        // bottom-first order that StackNode uses.
        std::reverse(into.children.begin(), into.children.end());
    }

    const Document::State& state_;
    std::unique_ptr<LayerPixels> pixels_;
    int64_t next_ = 0;
};

// Goes by the index alone and does not compare the node's other fields. With `layer` set, a group
// is refused as well.
const StackNode& NodeOf(const Document::State& state, const Node& node, bool layer) {
    // The negative test has to precede the cast, which would turn -1 into a huge number.
    if (node.index < 0 || size_t(node.index) >= state.nodes.size() ||
        (layer && state.nodes[size_t(node.index)]->isGroup))
        throw Error(ErrorKind::Argument, state.path + ": node " + std::to_string(node.index) + " is not one of the document's " +
                                             (layer ? "layers" : "nodes"));
    return *state.nodes[size_t(node.index)];
}

}  // namespace

// The picture the file stores, as rows of the image's size.
std::unique_ptr<RowSource> StoredRows(const Document::State& state, const Limits& limits) {
    if (state.psd) return OpenStoredPictureRows(*state.psd, limits);
    if (!state.stored.present) InputError(state.path, "the file stores no " + std::string(kMergedImage));
    std::unique_ptr<RowSource> rows = OpenPngRows(*state.source, kMergedImage, limits);
    // Callers are promised rows of the image's size, so a merged picture of another size is
    // refused before a row is read.
    if (rows->width() != state.stack.width || rows->height() != state.stack.height)
        InputError(state.source->Describe(kMergedImage),
                   std::to_string(rows->width()) + "x" + std::to_string(rows->height()) + " is not the image's size " +
                       std::to_string(state.stack.width) + "x" + std::to_string(state.stack.height));
    return rows;
}

Image StoredPictureOf(const Document::State& state, const Limits& limits) {
    const std::unique_ptr<RowSource> rows = StoredRows(state, limits);
    // The streamed rows are about to be held whole, so the stricter check applies before the
    // memory is allocated.
    CheckPictureSize(state.path + ": stored picture", rows->width(), rows->height(), limits);
    Image image(int32_t(rows->width()), int32_t(rows->height()));
    // Rows are written straight into the image's memory, so RowBytes() must match the size of its
    // rows.
    rows->Read(0, rows->height(), reinterpret_cast<uint8_t*>(image.pixels.data()), InOrder);
    return image;
}

const char* NodeKindName(NodeKind kind) {
    switch (kind) {
        case NodeKind::Layer: return "layer";
        case NodeKind::Group: return "group";
        case NodeKind::SolidFill: return "solid fill";
        case NodeKind::Invert: return "Invert";
        case NodeKind::Adjustment: return "adjustment";
    }
    // Reached by a value outside the enumeration. Without a default case, compilers can warn when
    // a new kind is not handled above.
    return "layer";
}

Document Document::Open(const std::string& path, const OpenOptions& options) {
    // The format is decided by content, and whatever is not Photoshop goes to the OpenRaster
    // reader.
    if (LooksLikePsd(path)) return Document(Photoshop(ReadPsd(path, options.limits), options.limits));
    return Document(OpenRaster(OpenStackSource(path), path, options.limits));
}

Document Document::FromBytes(std::vector<uint8_t> bytes, const std::string& name, const OpenOptions& options) {
    if (IsPsd(bytes)) {
        // ParsePsd takes no limits, so the size is checked here before parsing. The test also has
        // to come before the bytes are moved away.
        const int64_t most = MaxPsdFileBytes(options.limits);
        if (int64_t(bytes.size()) > most)
            InputError(name, "file of " + std::to_string(bytes.size()) + " bytes is larger than the limit of " +
                                 std::to_string(most));
        return Document(Photoshop(ParsePsd(ByteSourceOf(std::move(bytes), name)), options.limits));
    }
    return Document(OpenRaster(OpenStackSourceBytes(std::move(bytes), name), name, options.limits));
}

Format Document::format() const { return state_->format; }
const std::string& Document::path() const { return state_->path; }
int64_t Document::width() const { return state_->stack.width; }
int64_t Document::height() const { return state_->stack.height; }
// A state without psd is OpenRaster, reported as RGB with 8 bits and as drawable.
std::string Document::colourMode() const { return state_->psd ? state_->psd->header.ModeName() : "RGB"; }
int Document::depth() const { return state_->psd ? state_->psd->header.depth : 8; }
bool Document::drawable() const { return !state_->psd || state_->psd->header.Drawable(); }
Document::StoredPictureInfo Document::storedPicture() const { return state_->stored; }
Image Document::StoredPicture(const Limits& limits) const { return StoredPictureOf(*state_, limits); }

// Built anew on each call, which asks for every layer's size again and can therefore fail.
Node Document::Tree() const { return TreeBuilder(*state_).Root(); }

Image Document::Pixels(const Node& layer, const Limits& limits) const {
    const StackNode& node = NodeOf(*state_, layer, true);
    std::unique_ptr<LayerPixels> pixels = state_->Pixels(limits);
    // These kinds have no pixels of their own and give an empty image, not an error.
    if (node.kind == NodeKind::Invert || node.kind == NodeKind::Adjustment) return Image();
    const PictureSize size = pixels->Size(node);
    // A record may hold no pixels, and one side of its rectangle may still
    // be stated: the picture keeps the stated size.
    if (size.width == 0 || size.height == 0) return Image(int32_t(size.width), int32_t(size.height));
    // Refuses by the stated size before any rows are opened; Decode checks again with the size the
    // opened rows report.
    CheckPictureSize(pixels->Describe(node), size.width, size.height, limits);
    Image image = pixels->Decode(node, limits);
    // A disabled mask is skipped here, though MaskValues still returns its values.
    if (node.Masked()) ApplyMask(image, node.x, node.y, pixels->Mask(node, limits), Rows::All(image));
    // Runs after the mask, so that it works on the pixels as the mask left them.
    ClearHiddenColour(image, Rows::All(image));
    return image;
}

std::vector<uint8_t> Document::MaskValues(const Node& node, const Limits& limits) const {
    // Groups are accepted, since they can carry masks too.
    const StackNode& n = NodeOf(*state_, node, false);
    if (!n.mask) throw Error(ErrorKind::Argument, state_->path + ": " + n.label + " has no mask");
    // Empty for a 0 x 0 mask, whose outside value applies everywhere.
    return state_->Pixels(limits)->Mask(n, limits).values;
}

}  // namespace layerblend::documents
