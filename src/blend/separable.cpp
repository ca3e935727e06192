// Every separable blend is its channel formula, instantiated on a scalar
// lane, and nothing else: the channel entries return it, the pixel entries
// run it through the frame. A pixel blend's blended channel is therefore the
// channel blend's result by construction.
#include "blend/separable.h"

#include "blend/channel_formulas.h"
#include "core/composite_over.h"

namespace layerblend {
namespace {

template <uint32_t (*Formula)(uint32_t, uint32_t)>
Rgb8 SeparableColour(const Pixel32& backdrop, const Pixel32& source) {
    return Rgb8{uint8_t(Formula(backdrop.r, source.r)), uint8_t(Formula(backdrop.g, source.g)),
                uint8_t(Formula(backdrop.b, source.b))};
}

}  // namespace

namespace ChannelBlends {

#define LAYERBLEND_CHANNEL_None(Name)
#define LAYERBLEND_CHANNEL_Channel(Name)                               \
    uint8_t Name(uint8_t backdrop, uint8_t source) {                   \
        return uint8_t(ChannelFormulas::Name<uint32_t>(backdrop, source)); \
    }
#define LAYERBLEND_MODE(value, Name, kind, channel) LAYERBLEND_CHANNEL_##channel(Name)
#include "blend/modes.inc"
#undef LAYERBLEND_MODE
#undef LAYERBLEND_CHANNEL_Channel
#undef LAYERBLEND_CHANNEL_None

uint32_t DivideUnclamped(uint8_t backdrop, uint8_t source) {
    return ChannelFormulas::DivideUnclamped<uint32_t>(backdrop, source);
}

}  // namespace ChannelBlends

namespace PixelBlends {

#define LAYERBLEND_PIXEL_Plain(Name)
#define LAYERBLEND_PIXEL_NonSeparable(Name)
#define LAYERBLEND_PIXEL_Separable(Name)                                                  \
    void Name(const Pixel32& backdrop, const Pixel32& source, Pixel32& result) {          \
        BlendFrame<SeparableColour<&ChannelFormulas::Name<uint32_t>>>(backdrop, source, result); \
    }
#define LAYERBLEND_MODE(value, Name, kind, channel) LAYERBLEND_PIXEL_##kind(Name)
#include "blend/modes.inc"
#undef LAYERBLEND_MODE
#undef LAYERBLEND_PIXEL_Separable
#undef LAYERBLEND_PIXEL_NonSeparable
#undef LAYERBLEND_PIXEL_Plain

}  // namespace PixelBlends
}  // namespace layerblend
