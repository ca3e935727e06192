// The row kernels themselves, written once over the lane types and compiled
// once per instruction set by the blend_rows_<level>.cpp files. Each file
// gets its own internal copy of everything here (see vector_lanes.h), so
// that code built for a wider instruction set never runs on a processor
// without it. The blends are the library's own formulas (channel_formulas.h)
// instantiated on lanes, not second copies of them.
#pragma once

#include "blend/channel_formulas.h"
#include "blend/colour_formulas.h"
#include "composite/blend_rows.h"
#include "core/composite_over_lanes.h"

namespace layerblend::lanes {
namespace {

// The conversions that the channel formulas call unqualified, for lanes:
// the same single float operations as their scalar forms in arith.h.
template <int N>
LB_LANE Float<N> ToUnit(Int<N> c) {
    return ToFloat(c) / 255.0f;
}
// B * 255 lies in 0..255 here, so the truncation stays in range.
template <int N>
LB_LANE Int<N> RoundHalfUpToChannel(Float<N> v) {
    return TruncateToInt(v + 0.5f);
}

// Nearest with ties to even, to int32, low 8 bits, NaN giving 0: the steps
// of the scalar RoundHalfEvenLow8 (arith.h) as selects. Below 2^23 adding
// and removing 2^23 leaves the nearest integer; out of the int32 range the
// conversion saturates, and such lanes are kept away from the conversion
// instruction, whose own answer there differs between processors.
template <int N>
LB_LANE Int<N> RoundHalfEvenLow8(Float<N> v) {
    const Mask<N> negative = v < 0.0f;
    const Float<N> magnitude = Select(negative, -v, v);
    const Float<N> rounded = (magnitude + 8388608.0f) - 8388608.0f;
    const Float<N> whole = Select(magnitude < 8388608.0f, Select(negative, -rounded, rounded), v);
    const Mask<N> tooLarge = whole >= 2147483648.0f;
    const Mask<N> tooSmall = whole <= -2147483648.0f;
    const Mask<N> inRange = (whole < 2147483648.0f) & (whole > -2147483648.0f);  // false for NaN
    const Int<N> t = TruncateToInt(Select(inRange, whole, Splat<N>(0.0f)));
    const Int<N> saturated =
        Select(tooLarge, SplatInt<N>(INT32_MAX), Select(tooSmall, SplatInt<N>(INT32_MIN), Select(inRange, t, SplatInt<N>(0))));
    return saturated & 0xFF;
}

// A row, in groups of 16 pixels (two 8-lane blocks or four 4-lane ones),
// then single blocks, then the remaining pixels through the one-lane
// instantiation of the same kernel. A kernel's shortcut (a copy of either
// word) is taken only for a whole group: sprite content mixes pixels
// that take it with pixels that do not, and a test per block was measured
// to mispredict so often that the branch cost more than the arithmetic it
// skipped, while a group of 16 is almost never or almost always all
// shortcut, in mixed and in opaque content alike. Everything else runs
// without branches, the blocks of a group side by side so that their
// dependency chains overlap.
template <class Kernel>
void Row(const Pixel32* source, Pixel32* canvas, int32_t count) {
    constexpr int N = kWidest;
    constexpr int kBlocks = 16 / N;
    int32_t i = 0;
    for (; i + kBlocks * N <= count; i += kBlocks * N) {
        Int<N> b[kBlocks], s[kBlocks];
        for (int j = 0; j < kBlocks; ++j) s[j] = LoadWords<N>(source + i + j * N);
        if constexpr (Kernel::kOpaqueSourceIsResult) {
            // A group of opaque source pixels is the source itself: no need
            // to read the canvas at all.
            Int<N> both = s[0];
            for (int j = 1; j < kBlocks; ++j) both = both & s[j];
            if (AllOf((both >> 24) == 255)) {
                for (int j = 0; j < kBlocks; ++j) StoreWords(canvas + i + j * N, s[j]);
                continue;
            }
        }
        for (int j = 0; j < kBlocks; ++j) b[j] = LoadWords<N>(canvas + i + j * N);
        Mask<N> shortcut = Kernel::template Shortcut<N>(b[0], s[0]);
        for (int j = 1; j < kBlocks; ++j) shortcut = shortcut & Kernel::template Shortcut<N>(b[j], s[j]);
        Int<N> r[kBlocks];
        if (AllOf(shortcut)) {
            for (int j = 0; j < kBlocks; ++j) r[j] = Kernel::template Copy<N>(b[j], s[j]);
        } else {
            for (int j = 0; j < kBlocks; ++j) r[j] = Kernel::template Apply<N>(b[j], s[j]);
        }
        for (int j = 0; j < kBlocks; ++j) StoreWords(canvas + i + j * N, r[j]);
    }
    for (; i + N <= count; i += N) {
        StoreWords(canvas + i, Kernel::template Apply<N>(LoadWords<N>(canvas + i), LoadWords<N>(source + i)));
    }
    for (; i < count; ++i) {
        StoreWords(canvas + i, Kernel::template Apply<1>(LoadWords<1>(canvas + i), LoadWords<1>(source + i)));
    }
}

// Normal's row at 16 lanes. Row's per-group shortcuts settle most pixels
// of sprite content, but in fine-grained sprites the groups that a shortcut
// settles whole alternate with groups that need the arithmetic in no order
// a branch predictor learns, and there the test per group cost more than
// the arithmetic it skipped: on 2048 x 2048 sprites with runs of 1-63 and
// 1-7 pixels, the same groups ran 1.5 x faster sorted by kind, and
// computing every pixel ran faster than the shortcuts. At 16 lanes the
// arithmetic on a group is cheap, so this row decides once per block of
// kBlockPixels, from the source alone and without a branch per group:
// a block of opaque source pixels is the source, a block of transparent
// ones over an opaque canvas leaves the canvas, and any other block is
// computed whole. Whole blocks of one kind come from coherent content, so
// these tests rarely flip. (At 4 and 8 lanes the arithmetic costs more per
// group and Row's shortcuts still paid on the same content; packing the
// lanes that need the arithmetic, with a permute by table, measured no
// steady gain over either.)
inline constexpr int32_t kBlockPixels = 64;

template <class Kernel, int N>
LB_LANE void NormalBlock(const Pixel32* source, Pixel32* canvas) {
    constexpr int kGroups = kBlockPixels / N;
    // The block is read again below rather than held: 8 vectors held over
    // the arithmetic went to the stack.
    Int<N> all = LoadWords<N>(source), any = all;
    for (int g = 1; g < kGroups; ++g) {
        const Int<N> s = LoadWords<N>(source + g * N);
        all = all & s;
        any = any | s;
    }
    if (AllOf((all >> 24) == 255)) {
        for (int g = 0; g < kGroups; ++g) StoreWords(canvas + g * N, LoadWords<N>(source + g * N));
        return;
    }
    if (AllOf((any >> 24) == 0)) {
        Int<N> under = LoadWords<N>(canvas);
        for (int g = 1; g < kGroups; ++g) under = under & LoadWords<N>(canvas + g * N);
        if (AllOf((under >> 24) == 255)) return;  // every canvas word stays as it is
    }
    for (int g = 0; g < kGroups; ++g)
        StoreWords(canvas + g * N, Kernel::template Apply<N>(LoadWords<N>(canvas + g * N), LoadWords<N>(source + g * N)));
}

template <class Kernel>
void BlockRow(const Pixel32* source, Pixel32* canvas, int32_t count) {
    constexpr int N = kWidest;
    int32_t i = 0;
    for (; i + kBlockPixels <= count; i += kBlockPixels) NormalBlock<Kernel, N>(source + i, canvas + i);
    for (; i + N <= count; i += N)
        StoreWords(canvas + i, Kernel::template Apply<N>(LoadWords<N>(canvas + i), LoadWords<N>(source + i)));
    for (; i < count; ++i)
        StoreWords(canvas + i, Kernel::template Apply<1>(LoadWords<1>(canvas + i), LoadWords<1>(source + i)));
}

// A fully transparent source over an opaque backdrop leaves the backdrop
// word exactly (in every mode, though only Normal tests for it: the test
// costs the other modes more than it saves them on mixed content): alpha 0 gives k = 1, Ar = 255, scale =
// 255/255 = 1 and wb = 255/255 = 1, so each channel is 1 * (0 * X + 1 * Cb)
// whatever the blended X (a finite byte), and the empty-backdrop rule does
// not apply to an opaque backdrop.
template <int N>
LB_LANE Mask<N> ClearOverOpaque(Int<N> backdrop, Int<N> source) {
    return ((source >> 24) == 0) & ((backdrop >> 24) == 255);
}

// Each kernel has three parts: Shortcut, the lanes whose result Copy gives
// (one of the two words, unchanged); Copy; and Apply, the blend on any
// lanes, which gives those same bytes on the shortcut lanes too.
struct NormalKernel {
    static constexpr bool kOpaqueSourceIsResult = true;
    // An opaque source gives its own word (see NormalLanes). Sprite content
    // is mostly opaque and fully transparent pixels, so whole groups often
    // need no arithmetic at all.
    template <int N>
    [[gnu::always_inline]] static Mask<N> Shortcut(Int<N> backdrop, Int<N> source) {
        return ((source >> 24) == 255) | ClearOverOpaque(backdrop, source);
    }
    template <int N>
    [[gnu::always_inline]] static Int<N> Copy(Int<N> backdrop, Int<N> source) {
        return Select((source >> 24) == 255, source, backdrop);
    }
    template <int N>
    [[gnu::always_inline]] static Int<N> Apply(Int<N> backdrop, Int<N> source) {
        return NormalLanes(backdrop, source);
    }
};

// The frame of every other mode gives the source word on an empty backdrop;
// the bottom layer lands on empty canvas pixels.
struct EmptyBackdropShortcut {
    static constexpr bool kOpaqueSourceIsResult = false;
    template <int N>
    [[gnu::always_inline]] static Mask<N> Shortcut(Int<N> backdrop, Int<N>) {
        return backdrop == 0;
    }
    template <int N>
    [[gnu::always_inline]] static Int<N> Copy(Int<N>, Int<N> source) {
        return source;
    }
};

// A separable mode: its channel formula on red, green and blue, through the
// frame. Formula::Apply<U> is ChannelFormulas::<Mode><U>.
template <class Formula>
struct SeparableKernel : EmptyBackdropShortcut {
    template <int N>
    [[gnu::always_inline]] static Int<N> Apply(Int<N> backdrop, Int<N> source) {
        return FrameLanes(backdrop, source, [](Int<N> b, Int<N> s) {
            return Rgb<N>{Formula::Apply(ByteOf<0>(b), ByteOf<0>(s)), Formula::Apply(ByteOf<1>(b), ByteOf<1>(s)),
                          Formula::Apply(ByteOf<2>(b), ByteOf<2>(s))};
        });
    }
};

// A non-separable mode: its colour formula on the unit colours, back to
// bytes, through the frame. Formula::Apply<F> is ColourFormulas::<Mode><F>.
template <class Formula>
struct NonSeparableKernel : EmptyBackdropShortcut {
    template <int N>
    [[gnu::always_inline]] static Int<N> Apply(Int<N> backdrop, Int<N> source) {
        // A fully transparent source weighs the blended colour by exactly 0
        // (0 times a byte), so any colour gives the same bytes; transparent
        // sprite areas then skip the costly colour formula.
        if (AllOf((source >> 24) == 0)) {
            const Rgb<N> none = {SplatInt<N>(0), SplatInt<N>(0), SplatInt<N>(0)};
            return FrameLanes(backdrop, source, [&](Int<N>, Int<N>) { return none; });
        }
        return FrameLanes(backdrop, source, [](Int<N> b, Int<N> s) {
            typedef ColourFormulas::Colour<Float<N>> Colour;
            const Colour cb{ToUnit(ByteOf<0>(b)), ToUnit(ByteOf<1>(b)), ToUnit(ByteOf<2>(b))};
            const Colour cs{ToUnit(ByteOf<0>(s)), ToUnit(ByteOf<1>(s)), ToUnit(ByteOf<2>(s))};
            const Colour c = Formula::Apply(cb, cs);
            return Rgb<N>{RoundHalfEvenLow8(c.r * 255.0f), RoundHalfEvenLow8(c.g * 255.0f),
                          RoundHalfEvenLow8(c.b * 255.0f)};
        });
    }
};

#define LAYERBLEND_FORMULA_Plain(Name)
#define LAYERBLEND_FORMULA_NonSeparable(Name)                                      \
    struct Name##Formula {                                                         \
        template <class F>                                                         \
        [[gnu::always_inline]] static ColourFormulas::Colour<F> Apply(             \
            const ColourFormulas::Colour<F>& cb, const ColourFormulas::Colour<F>& cs) { \
            return ColourFormulas::Name<F>(cb, cs);                                \
        }                                                                          \
    };
#define LAYERBLEND_FORMULA_Separable(Name)                  \
    struct Name##Formula {                                  \
        template <class U>                                  \
        [[gnu::always_inline]] static U Apply(U b, U s) {   \
            return ChannelFormulas::Name<U>(b, s);          \
        }                                                   \
    };
#define LAYERBLEND_MODE(value, Name, kind, channel) LAYERBLEND_FORMULA_##kind(Name)
#include "blend/modes.inc"
#undef LAYERBLEND_MODE
#undef LAYERBLEND_FORMULA_Separable
#undef LAYERBLEND_FORMULA_NonSeparable
#undef LAYERBLEND_FORMULA_Plain

// Normal's row: per block at 16 lanes, per group below (see BlockRow).
constexpr BlendRows::RowFn NormalRow() {
    if constexpr (kWidest == 16) return &BlockRow<NormalKernel>;
    else return &Row<NormalKernel>;
}

#define LAYERBLEND_ROW_Plain(Name) NormalRow(),
#define LAYERBLEND_ROW_Separable(Name) &Row<SeparableKernel<Name##Formula>>,
#define LAYERBLEND_ROW_NonSeparable(Name) &Row<NonSeparableKernel<Name##Formula>>,
#define LAYERBLEND_MODE(value, Name, kind, channel) LAYERBLEND_ROW_##kind(Name)
constexpr BlendRows::Table kTable = {{
#include "blend/modes.inc"
}};
#undef LAYERBLEND_MODE
#undef LAYERBLEND_ROW_NonSeparable
#undef LAYERBLEND_ROW_Separable
#undef LAYERBLEND_ROW_Plain

}  // namespace
}  // namespace layerblend::lanes
