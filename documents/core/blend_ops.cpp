/*
 * Maps between blend mode numbers and the names people and files use for them, all from the one
 * table kBlendOps. A name stored in a file has to match exactly, while a name typed by a user is
 * tried that way first and then compared loosely. The lookups scan the table in order and return
 * the first match.
 */
#include <layerblend/documents/blend_ops.h>

#include <cctype>

namespace layerblend::documents {

// OpenRaster names the separable and non-separable modes after the W3C
// compositing names, and Addition "svg:plus". Subtract and Divide have no
// OpenRaster name; they get names in a namespace of their own so that no
// other program mistakes them for one of its modes.
const BlendOp kBlendOps[kBlendOpCount] = {
    {LAYERBLEND_Normal, "Normal", "svg:src-over", "NORMAL"},
    {LAYERBLEND_Multiply, "Multiply", "svg:multiply", "MULTIPLY"},
    {LAYERBLEND_Screen, "Screen", "svg:screen", "SCREEN"},
    {LAYERBLEND_Overlay, "Overlay", "svg:overlay", "OVERLAY"},
    {LAYERBLEND_Darken, "Darken", "svg:darken", "DARKEN"},
    {LAYERBLEND_Lighten, "Lighten", "svg:lighten", "LIGHTEN"},
    {LAYERBLEND_ColorDodge, "ColorDodge", "svg:color-dodge", "COLOR DODGE"},
    {LAYERBLEND_ColorBurn, "ColorBurn", "svg:color-burn", "COLOR BURN"},
    {LAYERBLEND_HardLight, "HardLight", "svg:hard-light", "HARD LIGHT"},
    {LAYERBLEND_SoftLight, "SoftLight", "svg:soft-light", "SOFT LIGHT"},
    {LAYERBLEND_Difference, "Difference", "svg:difference", "DIFFERENCE"},
    {LAYERBLEND_Exclusion, "Exclusion", "svg:exclusion", "EXCLUSION"},
    {LAYERBLEND_Hue, "Hue", "svg:hue", "HUE"},
    {LAYERBLEND_Saturation, "Saturation", "svg:saturation", "SATURATION"},
    {LAYERBLEND_Color, "Color", "svg:color", "COLOR"},
    {LAYERBLEND_Luminosity, "Luminosity", "svg:luminosity", "LUMINOSITY"},
    {LAYERBLEND_Addition, "Addition", "svg:plus", "ADDITION"},
    {LAYERBLEND_Subtract, "Subtract", "layerblend:subtract", "SUBTRACT"},
    {LAYERBLEND_Divide, "Divide", "layerblend:divide", "DIVIDE"},
};

namespace {

// Drops hyphens, underscores and spaces and lowers the case, so "Soft-Light", "soft_light" and
// "SOFT LIGHT" all become "softlight". The cast is needed because tolower is undefined for a
// negative char.
std::string Folded(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '-' && c != '_' && c != ' ') out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<int32_t> ModeFromOpName(const std::string& opName) {
    for (const BlendOp& op : kBlendOps)
        if (opName == op.opName) return op.mode;
    return std::nullopt;
}

// Folding applies to the plain names alone: "color dodge" finds ColorDodge, but "SVG:Multiply"
// finds nothing, since op names must match to the letter.
std::optional<int32_t> ModeFromUserName(const std::string& name) {
    if (auto mode = ModeFromOpName(name)) return mode;
    const std::string folded = Folded(name);
    for (const BlendOp& op : kBlendOps)
        if (folded == Folded(op.name)) return op.mode;
    return std::nullopt;
}

// Never fails: a number outside the table gets the first entry, Normal. The reference points into
// the table, so it stays valid.
const BlendOp& OpOfMode(int32_t mode) {
    for (const BlendOp& op : kBlendOps)
        if (op.mode == mode) return op;
    return kBlendOps[0];
}

std::string SupportedOpNames() {
    std::string out;
    for (const BlendOp& op : kBlendOps) out += (out.empty() ? "" : ", ") + std::string(op.opName);
    return out;
}

}  // namespace layerblend::documents
