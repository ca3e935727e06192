// A node's path of names from the image down ("Group/Sub/Layer"), how the
// command line names a layer or group. A '/' or '\' inside a name is
// written with a '\' before it.
#pragma once

#include <string>
#include <vector>

namespace layerblend::documents {

std::string JoinNodePath(const std::vector<std::string>& names);
// The names of a path; an empty name where two '/' meet or the path ends in one.
std::vector<std::string> SplitNodePath(const std::string& path);

}  // namespace layerblend::documents
