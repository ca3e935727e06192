/*
 * Looks up four-character Photoshop blend keys by linear search in two fixed tables. The first
 * ties a key to a library mode and a display name; the second holds names alone, and its zero
 * modes are not handed out, since the mode lookup reads just the first table. The naming function
 * tries the first table, then the pass-through key, then the second table, and at last quotes the
 * key itself.
 */
#include "psd/psd_blend_keys.h"

#include <layerblend/layerblend.h>

namespace layerblend::documents {
namespace {

struct BlendKey {
    const char* key;
    int32_t mode;
    const char* name;
};

// Short keys are padded with spaces to four characters, and the comparison is exact, so "mul"
// without its space finds nothing. The order here is also the order of the list in error messages.
const BlendKey kKeys[] = {
    {"norm", LAYERBLEND_Normal, "Normal"},
    {"mul ", LAYERBLEND_Multiply, "Multiply"},
    {"scrn", LAYERBLEND_Screen, "Screen"},
    {"over", LAYERBLEND_Overlay, "Overlay"},
    {"dark", LAYERBLEND_Darken, "Darken"},
    {"lite", LAYERBLEND_Lighten, "Lighten"},
    {"div ", LAYERBLEND_ColorDodge, "Color Dodge"},
    {"idiv", LAYERBLEND_ColorBurn, "Color Burn"},
    {"hLit", LAYERBLEND_HardLight, "Hard Light"},
    {"sLit", LAYERBLEND_SoftLight, "Soft Light"},
    {"diff", LAYERBLEND_Difference, "Difference"},
    {"smud", LAYERBLEND_Exclusion, "Exclusion"},
    {"hue ", LAYERBLEND_Hue, "Hue"},
    {"sat ", LAYERBLEND_Saturation, "Saturation"},
    {"colr", LAYERBLEND_Color, "Color"},
    {"lum ", LAYERBLEND_Luminosity, "Luminosity"},
    {"lddg", LAYERBLEND_Addition, "Linear Dodge (Add)"},
    {"fsub", LAYERBLEND_Subtract, "Subtract"},
    {"fdiv", LAYERBLEND_Divide, "Divide"},
};

// Modes the tool names in messages but cannot composite.
const BlendKey kOtherKeys[] = {
    {"diss", 0, "Dissolve"},     {"lbrn", 0, "Linear Burn"}, {"dkCl", 0, "Darker Color"},
    {"lgCl", 0, "Lighter Color"}, {"vLit", 0, "Vivid Light"}, {"lLit", 0, "Linear Light"},
    {"pLit", 0, "Pin Light"},    {"hMix", 0, "Hard Mix"},
};

}  // namespace

std::optional<int32_t> ModeFromBlendKey(const std::string& key) {
    for (const BlendKey& k : kKeys)
        if (key == k.key) return k.mode;
    return std::nullopt;
}

std::string BlendKeyName(const std::string& key) {
    for (const BlendKey& k : kKeys)
        if (key == k.key) return k.name;
    if (key == kPassThroughKey) return "Pass Through";
    for (const BlendKey& k : kOtherKeys)
        if (key == k.key) return std::string(k.name) + " ('" + k.key + "')";
    std::string shown;
    // Bytes outside printable ASCII become '?', so a damaged key cannot break up the message.
    for (char c : key) shown += (c >= 32 && c < 127) ? c : '?';
    return "'" + shown + "'";
}

std::string SupportedBlendKeys() {
    std::string out;
    for (const BlendKey& k : kKeys) out += (out.empty() ? "'" : ", '") + std::string(k.key) + "' " + k.name;
    return out;
}

}  // namespace layerblend::documents
