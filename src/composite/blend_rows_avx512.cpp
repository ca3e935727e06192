// The row kernels for x86-64 with AVX-512 F, DQ, BW and VL: sixteen lanes.
#include "composite/blend_rows_kernels.h"

namespace layerblend::BlendRows {
const Table* TableAvx512() { return &lanes::kTable; }
}  // namespace layerblend::BlendRows
