// The blend modes as the library lists them, bound to their exported
// entries: one row per mode, with its channel entry where it has one. Tests
// that range over every mode iterate this table; tests of the numbering
// itself state the numbers on their own instead.
#pragma once

#include <string>
#include <vector>

#include "support/boundary.h"

enum class ModeKind { Plain, Separable, NonSeparable };

struct ModeEntry {
    std::string name;
    int32_t value;
    ModeKind kind;
    LAYERBLEND_FORM_Pixel pixel;
    LAYERBLEND_FORM_Channel channel;  // null when the mode has no channel entry
};

inline std::vector<ModeEntry> Modes() {
    const LayerblendApi& api = Api();
    std::vector<ModeEntry> modes;
#define TEST_CHANNEL_None(Name) nullptr
#define TEST_CHANNEL_Channel(Name) api.ChannelBlends_##Name
#define LAYERBLEND_MODE(value, Name, kind, channel) \
    modes.push_back({#Name, value, ModeKind::kind, api.PixelBlends_##Name, TEST_CHANNEL_##channel(Name)});
#include "modes.inc"
#undef LAYERBLEND_MODE
#undef TEST_CHANNEL_Channel
#undef TEST_CHANNEL_None
    return modes;
}

inline const ModeEntry& ModeNamed(const std::string& name) {
    static const std::vector<ModeEntry> modes = Modes();
    for (const ModeEntry& m : modes)
        if (m.name == name) return m;
    ADD_FAILURE() << "no mode " << name;
    return modes.front();
}
