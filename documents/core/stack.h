// The layer stack as stack.xml describes it. Children are kept bottom
// first (stack.xml lists the topmost first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace layerblend::documents {

struct StackNode {
    bool isGroup = false;
    std::string name;
    std::string src;             // a layer's PNG, relative to the stack's root
    int64_t x = 0, y = 0;        // offset in the image, y pointing down; a group's adds to its children's
    float opacity = 1.0f;        // 0 to 1
    bool visible = true;
    std::string op = "svg:src-over";
    int32_t mode = 0;            // the BlendMode value of op
    bool opKnown = true;         // false: op is not supported and composites as Normal
    std::string opError;         // when !opKnown: the message that refuses it, unless unknown ops are Normal
    std::vector<std::string> features;  // what flatten cannot draw ("clipping mask")
    std::vector<StackNode> children;  // a group's nodes, bottom first
    int64_t key = -1;            // where a layered format other than OpenRaster keeps the node (a record index)
};

struct Stack {
    int64_t width = 0, height = 0;  // the image rectangle (0, 0, w, h)
    std::string where;              // how errors name the stack's description ("garden.ora:stack.xml")
    StackNode root;                 // the outermost <stack>
};

}  // namespace layerblend::documents
