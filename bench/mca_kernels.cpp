// One 4-lane group of a row kernel, straight-line, for llvm-mca: the
// arithmetic that every group of partly transparent pixels runs, without
// the row's loop and shortcuts. scripts/estimate_cycles.sh compiles it for
// NEON and for SSE4.1 and feeds each function's body to llvm-mca.
#include "composite/blend_rows_kernels.h"

using namespace layerblend;
using namespace layerblend::lanes;

#define LB_ONE_GROUP(Name, Kernel)                                                      \
    extern "C" void Name(const Pixel32* source, Pixel32* canvas) {                     \
        StoreWords(canvas, Kernel::template Apply<4>(LoadWords<4>(canvas), LoadWords<4>(source))); \
    }
LB_ONE_GROUP(NormalGroup, NormalKernel)
LB_ONE_GROUP(MultiplyGroup, SeparableKernel<MultiplyFormula>)
LB_ONE_GROUP(HueGroup, NonSeparableKernel<HueFormula>)
