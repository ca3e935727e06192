// Photoshop's blend keys and the library's modes. The nineteen modes are
// Photoshop's own; its other modes (Dissolve, Linear Burn, Vivid Light...)
// have no counterpart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace layerblend::documents {

// The key of a pass-through group: its children are composited straight
// into the group's parent.
inline constexpr char kPassThroughKey[] = "pass";

// The BlendMode value of a blend key ("mul "), exactly; none for any other.
std::optional<int32_t> ModeFromBlendKey(const std::string& key);
// Photoshop's name of a blend key ("Linear Dodge (Add)"), or the key
// itself quoted when the tool does not know it.
std::string BlendKeyName(const std::string& key);
// "'norm' Normal, 'mul ' Multiply, ...": for error messages.
std::string SupportedBlendKeys();

}  // namespace layerblend::documents
