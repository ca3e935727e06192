// The layer stack of a Photoshop document: its records, stored bottom
// first, with groups marked by section dividers (a bounding divider below
// the group's contents, the group's own record above them).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "psd/psd_document.h"
#include "core/stack.h"

namespace layerblend::documents {

struct PsdStackOptions {
    // The stack to flatten, or (false) the stack to list: everything, with
    // pass-through groups as groups; either way each node's src is its
    // record number ("record 3") and its features what cannot be drawn.
    bool forFlatten = true;
    bool unknownKeyAsNormal = false;  // else an unknown blend key is an error
    bool ignoreUnsupported = false;   // else a feature the tool cannot draw is an error
};

// Features ignored under ignoreUnsupported, with the layers that have them.
using PsdIgnored = std::map<std::string, std::vector<std::string>>;

// The nodes' `key` is the record index. For flattening: empty layers and
// (ignored) adjustment layers are left out; a pass-through group at full
// opacity gives its children to its parent, one at a lower opacity is an
// isolated Normal group at that opacity.
Stack BuildPsdStack(const PsdDocument& doc, const PsdStackOptions& options, PsdIgnored* ignored = nullptr);

// One warning line per ignored feature.
std::vector<std::string> IgnoredWarnings(const PsdDocument& doc, const PsdIgnored& ignored);

}  // namespace layerblend::documents
