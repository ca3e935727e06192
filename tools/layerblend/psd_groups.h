// The layer stack of a Photoshop document: its records, stored bottom
// first, with groups marked by section dividers (a bounding divider below
// the group's contents, the group's own record above them).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "psd_document.h"
#include "stack.h"

namespace layerblend::cli {

struct PsdStackOptions {
    // The stack to flatten, or (false) the stack to list: everything, with
    // pass-through groups as groups and the features the tool cannot draw
    // named in each node's src after its record number ("record 3").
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

}  // namespace layerblend::cli
