// File names made from layer names: safe on every common file system and
// unique within one directory.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace layerblend::cli {

// The names joined by "--", each made safe: '/', '\', ':', '*', '?', '"',
// '<', '>', '|', control characters and bytes that are not valid UTF-8
// become '_'; leading and trailing spaces and dots go; a name left empty
// becomes "unnamed"; Windows' device names (CON, NUL, COM1...) get a '_'
// in front; the whole is cut, at a character, to 100 bytes.
std::string SafeFileStem(const std::vector<std::string>& names);

// Hands out names unique within a directory, compared without regard to
// ASCII case (as on macOS and Windows): "sky.png", then "sky-2.png"...
class UniqueNames {
public:
    explicit UniqueNames(std::set<std::string> taken = {});
    std::string Take(const std::string& stem, const std::string& extension);

private:
    std::set<std::string> taken_;  // folded
};

}  // namespace layerblend::cli
