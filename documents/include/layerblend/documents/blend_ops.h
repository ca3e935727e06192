// The names of the blend modes: OpenRaster's composite-op names, the
// names of this project for the modes OpenRaster lacks, and the library's
// BlendMode values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <layerblend/layerblend.h>

namespace layerblend::documents {

struct BlendOp {
    int32_t mode;           // BlendMode value
    const char* name;       // the library's enumerator: "ColorDodge"
    const char* opName;     // stack.xml's composite-op: "svg:color-dodge"
    const char* label;      // for the mode sheet: "COLOR DODGE"
};

constexpr int kBlendOpCount = 19;
extern const BlendOp kBlendOps[kBlendOpCount];

// By composite-op name ("svg:multiply"), exactly.
std::optional<int32_t> ModeFromOpName(const std::string& opName);
// For the command line: a composite-op name, or the enumerator in any
// case, with or without '-' or '_' ("multiply", "color-dodge", "ColorDodge").
std::optional<int32_t> ModeFromUserName(const std::string& name);
const BlendOp& OpOfMode(int32_t mode);
// "svg:src-over, svg:multiply, ...": for error messages.
std::string SupportedOpNames();

}  // namespace layerblend::documents
