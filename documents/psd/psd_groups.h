// The layer stack of a Photoshop document: its records, stored bottom
// first, with groups marked by section dividers (a bounding divider below
// the group's contents, the group's own record above them).
#pragma once

#include "core/stack.h"
#include "psd/psd_document.h"

namespace layerblend::documents {

// Every record as a node (group dividers aside), each node's `key` its
// record index and `src` its record number ("record 3"); pass-through
// groups kept as groups, unknown blend keys kept with the message that
// refuses them, and every feature the flatten cannot draw listed on its
// node, clipping that cannot be drawn included.
Stack BuildPsdStack(const PsdDocument& doc);

}  // namespace layerblend::documents
