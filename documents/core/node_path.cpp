/*
 * Joins names into one path and splits it again, a backslash escaping both special characters so
 * that each name survives the round trip.
 */
#include "core/node_path.h"

namespace layerblend::documents {

std::string JoinNodePath(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += '/';
        for (char c : names[i]) {
            if (c == '/' || c == '\\') out += '\\';
            out += c;
        }
    }
    return out;
}

std::vector<std::string> SplitNodePath(const std::string& path) {
    // An empty path gives one empty name, not an empty list.
    std::vector<std::string> names(1);
    for (size_t i = 0; i < path.size(); ++i) {
        // A backslash ending the path is kept.
        if (path[i] == '\\' && i + 1 < path.size()) {
            names.back() += path[++i];
        } else if (path[i] == '/') {
            names.emplace_back();
        } else {
            names.back() += path[i];
        }
    }
    return names;
}

}  // namespace layerblend::documents
