// Every blend and colour helper of the export table is reachable by its
// export name through the loader.
#include <gtest/gtest.h>

#include <string>

#include "support/boundary.h"

namespace {

TEST(BlendExports, EveryBlendAndHelperEntryIsBound) {
    const LayerblendApi& api = Api();
    int checked = 0;
#define CHECK_BOUND(hash, group, op, form)                                                                    \
    if (std::string(#group) == "PixelBlends" || std::string(#group) == "ChannelBlends" ||                     \
        std::string(#group) == "ColorHelpers") {                                                              \
        ++checked;                                                                                            \
        EXPECT_NE(reinterpret_cast<const void*>(api.group##_##op), nullptr) << #group "::" #op " (" #hash ")"; \
        EXPECT_NE(hostsim::Load().Symbol(#hash), nullptr) << #hash;                                           \
    }
    LAYERBLEND_EXPORT_TABLE(CHECK_BOUND)
#undef CHECK_BOUND
    // 19 pixel blends, 10 channel blends, 7 helpers.
    EXPECT_EQ(checked, 36);
}

}  // namespace
