// Photoshop's descriptors, the structured values some layer blocks hold
// ('SoCo', a solid fill's colour): read into a small tree, with every
// count and length checked against the block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <layerblend/layerblend.h>

#include "psd/psd_bytes.h"

namespace layerblend::documents {

struct PsdItem;

struct PsdValue {
    std::string type;    // "Objc", "doub", "long", "enum", "TEXT", "VlLs", ...
    double number = 0;   // doub, UntF, long, bool, comp
    std::string text;    // an object's class, an enum's value, a text as UTF-8
    std::vector<PsdItem> items;   // an object's, by key
    std::vector<PsdValue> list;   // a list's

    const PsdValue* Item(const std::string& key) const;
};

struct PsdItem {
    std::string key;
    PsdValue value;
};

// A descriptor (its name, class and items) from `r`; an input error on
// anything malformed.
PsdValue ReadDescriptor(ByteReader& r, int depth = 0);

// The colour of a solid fill's 'SoCo' block: its version, then a
// descriptor whose 'Clr ' item is an RGB colour ('RGBC', with 'Rd  ',
// 'Grn ' and 'Bl  ' from 0 to 255, rounded to the nearest byte). An input
// error when the block is malformed or the colour lies outside that
// range; none, with `why` set, for a colour of another kind (HSB, Lab...).
std::optional<Pixel32> ReadSolidColour(ByteReader block, std::string& why);

}  // namespace layerblend::documents
