// The row kernels at the architecture's baseline: SSE2 on x86-64, NEON on
// Arm64 (always present there).
#include "composite/blend_rows_kernels.h"

namespace layerblend::BlendRows {
const Table* TableBase() { return &lanes::kTable; }
}  // namespace layerblend::BlendRows
