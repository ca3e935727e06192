#include "blend/dispatch.h"

#include "blend/nonseparable.h"
#include "blend/separable.h"
#include "core/composite_over.h"

namespace layerblend {
namespace {

using Blend = void (*)(const Pixel32& backdrop, const Pixel32& source, Pixel32& result);

// Slot mode - 1 for modes 1..18, in list order.
#define LAYERBLEND_SLOT_Plain(Name)
#define LAYERBLEND_SLOT_Separable(Name) &PixelBlends::Name,
#define LAYERBLEND_SLOT_NonSeparable(Name) &PixelBlends::Name,
#define LAYERBLEND_MODE(value, Name, kind, channel) LAYERBLEND_SLOT_##kind(Name)
constexpr Blend kBlends[] = {
#include "blend/modes.inc"
};
#undef LAYERBLEND_MODE

// The list must hold Normal at 0 and then every value in order, so that
// slot i is the blend of value i + 1.
#define LAYERBLEND_MODE(value, Name, kind, channel) value,
constexpr int32_t kValues[] = {
#include "blend/modes.inc"
};
#undef LAYERBLEND_MODE
constexpr bool ValuesInOrder() {
    for (int32_t i = 0; i < int32_t(sizeof(kValues) / sizeof(kValues[0])); ++i)
        if (kValues[i] != i) return false;
    return true;
}
static_assert(ValuesInOrder(), "modes.inc lists values 0, 1, 2, ... in order");
static_assert(sizeof(kBlends) / sizeof(kBlends[0]) == 18, "one slot per mode 1..18");
static_assert(sizeof(kValues) / sizeof(kValues[0]) == 19, "nineteen modes");

}  // namespace

namespace PixelBlends {

void Apply(int32_t mode, const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {
    // mode - 1 as unsigned wraps 0 and every negative value above 17.
    const uint32_t slot = uint32_t(mode) - 1u;
    if (slot > 17u) {
        Normal(backdrop, source, result);
        return;
    }
    kBlends[slot](backdrop, source, result);
}

}  // namespace PixelBlends
}  // namespace layerblend
