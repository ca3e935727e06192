// Reads stack.xml, OpenRaster's description of the layer stack, with pugixml.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/stack.h"

namespace layerblend::documents {

// `where` names the file in errors ("garden.ora:stack.xml"). A
// composite-op the library has no mode for is kept as Normal with
// opKnown false and the message that refuses it in opError, so that the
// stack can be listed whole and flattened with unknown ops as Normal.
Stack ParseStackXml(const std::vector<uint8_t>& xml, const std::string& where);

}  // namespace layerblend::documents
