// The layer stack as a document describes it (stack.xml, or a Photoshop
// document's layer records), every node kept, hidden ones and those the
// flatten cannot draw included. Children are kept bottom first (stack.xml
// lists the topmost first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <layerblend/documents/node.h>

namespace layerblend::documents {

// Something a node uses that the flatten cannot draw from the file's
// pixels: refused, or under --ignore-unsupported drawn as `instead` says.
struct Feature {
    std::string name;     // "layer effects"
    std::string instead;  // "draws the layer without them"
};

struct StackNode {
    bool isGroup = false;
    NodeKind kind = NodeKind::Layer;
    std::string name;
    std::string label;           // how messages name it: "layer 3 'sky'", "layer 'sky' (record 2)"
    std::string src;             // a layer's PNG, relative to the stack's root
    int64_t x = 0, y = 0;        // offset in the image, y pointing down; a group's adds to its children's
    float opacity = 1.0f;        // 0 to 1
    uint8_t fill = 255;          // Photoshop's fill opacity
    bool visible = true;
    std::string op = "svg:src-over";
    int32_t mode = 0;            // the BlendMode value of op
    bool opKnown = true;         // false: op is not supported and composites as Normal
    std::string opError;         // when !opKnown: the message that refuses it, unless unknown ops are Normal
    bool passThrough = false;    // a group whose members composite into what lies below it
    bool clipped = false;        // clipped to its base (ClipBase)
    std::optional<NodeMask> mask;  // in the image's coordinates (a group's offset does not move it)
    std::vector<Feature> features;
    std::vector<StackNode> children;  // a group's nodes, bottom first
    int64_t key = -1;            // where a layered format other than OpenRaster keeps the node (a record index)

    bool Masked() const { return mask && mask->enabled; }
};

struct Stack {
    int64_t width = 0, height = 0;  // the image rectangle (0, 0, w, h)
    std::string where;              // how errors name the stack's description ("garden.ora:stack.xml")
    StackNode root;                 // the outermost <stack>
};

// The base that siblings[i], a clipped node, clips to: the nearest node
// below it that is not clipped itself; none at the bottom of its group.
inline std::optional<size_t> ClipBase(const std::vector<StackNode>& siblings, size_t i) {
    while (i > 0)
        if (!siblings[--i].clipped) return i;
    return std::nullopt;
}

// Whether a clipped node can be drawn clipped to that base: a layer with
// pixels, or a group with a canvas of its own.
inline bool CanBeClipBase(const StackNode& base) {
    return base.kind == NodeKind::Layer || base.kind == NodeKind::SolidFill ||
           (base.kind == NodeKind::Group && !base.passThrough);
}

}  // namespace layerblend::documents
