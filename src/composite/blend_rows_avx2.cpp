// The row kernels for x86-64 with AVX2 (compiled with -mavx2 and without
// -mfma): eight lanes.
#include "composite/blend_rows_kernels.h"

namespace layerblend::BlendRows {
const Table* TableAvx2() { return &lanes::kTable; }
}  // namespace layerblend::BlendRows
