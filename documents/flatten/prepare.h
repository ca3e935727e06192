// The stack a flatten draws, made from the document's whole stack: the
// visibility the caller asks for, the features that cannot be drawn
// refused (or, when asked, left out with one warning each), fill opacity
// folded into opacity, and the clipping that cannot be drawn undone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/stack.h"

namespace layerblend::documents {

struct PrepareOptions {
    std::string where;               // names the document in messages
    bool unknownOpAsNormal = false;  // else an unknown op refuses the stack
    bool ignoreUnsupported = false;  // else a feature that cannot be drawn refuses it
    // Added to the refusal of a feature: how to get the file's own picture.
    std::string storedHint;
    std::vector<std::string> hide, show;  // node paths (core/node_path.h)
    std::optional<std::string> only;      // a node path: that node alone, at its place
    int64_t onlyIndex = -1;               // the same by the node's number in listing order
    // With `only` or `onlyIndex` naming a group: its members flattened onto
    // the empty image, its mask applied, no opacity (as a layer's pixels).
    bool onlyCanvas = false;
};

struct PreparedStack {
    Stack stack;
    std::vector<std::string> warnings;  // one line per feature drawn otherwise than the file means
};

// Only nodes that are drawn count: a feature on a hidden layer, inside a
// hidden group or clipped to a hidden base refuses nothing. Errors: a path
// that names no node (or, for `only`, more than one) is an Argument error;
// a feature that cannot be drawn, an input error naming the node.
PreparedStack PrepareStack(const Stack& stack, const PrepareOptions& options);

// The nodes a path names, in listing order (each node before its contents,
// the topmost first).
std::vector<StackNode*> FindNodes(StackNode& root, const std::string& path);

}  // namespace layerblend::documents
