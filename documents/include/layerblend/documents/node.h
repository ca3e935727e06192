// One layer or group of a layered document, as the document describes it:
// what Document::Tree lists and what the flatten draws from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace layerblend::documents {

enum class NodeKind {
    Layer,       // pixels of its own (a text or shape layer: the pixels the file stores for it)
    Group,
    SolidFill,   // a solid-colour fill layer: its stored pixels, or its colour over its rectangle
    Invert,      // an Invert adjustment layer: 255 - c on every colour below it, alpha unchanged
    Adjustment,  // any other adjustment, or a gradient or pattern fill: not drawn (see features)
};

// "layer", "group", "solid fill", "Invert", "adjustment".
const char* NodeKindName(NodeKind kind);

// A user mask (a layer's or a group's): over its rectangle the mask's own
// values, outside it `outside`; each alpha a under a mask value m becomes
// (a x m + 127) / 255, round(a x m / 255).
struct NodeMask {
    int64_t x = 0, y = 0;           // top-left corner in the image, y pointing down
    int64_t width = 0, height = 0;  // 0 x 0: `outside` everywhere
    uint8_t outside = 0;            // 0 hides what lies outside, 255 shows it
    bool enabled = true;            // false: kept in the file but switched off, and not applied
};

struct Node {
    bool isGroup = false;
    NodeKind kind = NodeKind::Layer;
    std::string name;
    // Its names from the image down, "Group/Sub/Layer" (a '\' before a '/'
    // or '\' inside a name): how FlattenOptions name nodes.
    std::string path;
    // Where a layer's pixels are: its PNG in the stack ("data/sky.png"),
    // or its Photoshop layer record, counted from the bottom ("record 3").
    std::string source;
    int64_t x = 0, y = 0;           // top-left corner in the image, y pointing down; a group's offset
    int64_t width = 0, height = 0;  // a layer's stated size, from its header (a side of 0: no pixels)
    std::string op;                 // composite-op name, or Photoshop's name of the blend mode
    int32_t mode = 0;               // the BlendMode it composites with
    bool opKnown = true;            // false: no such mode here; flattened as Normal only when asked
    float opacity = 1.0f;           // 0 to 1
    // Photoshop's fill opacity, 0 to 1: drawn as the opacity
    // round(opacity x fill) in bytes.
    float fill = 1.0f;
    bool visible = true;
    // A group whose members composite straight into what lies below it
    // (Photoshop's Pass Through) rather than onto a canvas of its own.
    bool passThrough = false;
    // Clipped to its base, the nearest node below it in its group that is
    // not clipped itself: it shows only where the base does.
    bool clipped = false;
    std::optional<NodeMask> mask;
    std::vector<std::string> features;  // what flatten cannot draw ("layer effects")
    std::vector<Node> children;         // a group's contents, bottom first
    int64_t index = -1;                 // the node's number in its document, for Document::Pixels
};

}  // namespace layerblend::documents
