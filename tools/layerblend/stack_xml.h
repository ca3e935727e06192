// Reads stack.xml, OpenRaster's description of the layer stack, with pugixml.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stack.h"

namespace layerblend::cli {

struct StackXmlOptions {
    // Composite an unsupported composite-op as svg:src-over instead of
    // refusing the file.
    bool unknownOpAsNormal = false;
};

// `where` names the file in errors ("garden.ora:stack.xml").
Stack ParseStackXml(const std::vector<uint8_t>& xml, const std::string& where, const StackXmlOptions& options);

}  // namespace layerblend::cli
