// The row kernels for x86-64 with SSE4.1 (compiled with -msse4.1): the width
// of NEON, with the blends, packs and 32-bit multiplies that SSE2 lacks.
#include "composite/blend_rows_kernels.h"

namespace layerblend::BlendRows {
const Table* TableSse41() { return &lanes::kTable; }
}  // namespace layerblend::BlendRows
