// How many terminal columns a UTF-8 text takes, so that a table of layer
// names lines up: East Asian wide and fullwidth characters and emoji take
// two, combining marks, joiners and variation selectors none, everything
// else one. A byte that is not part of valid UTF-8 counts as one column.
#pragma once

#include <cstddef>
#include <string>

namespace layerblend::cli {

size_t DisplayWidth(const std::string& utf8);

}  // namespace layerblend::cli
