// What the processor offers beyond the architecture's baseline, asked of
// the processor itself (cpuid and xgetbv on x86-64): the library imports
// nothing, so the C runtime's feature tests are not available.
#pragma once

namespace layerblend::CpuFeatures {

// SSE4.1 instructions.
bool HasSse41();
// AVX2 instructions, with the operating system saving the 256-bit
// registers across context switches.
bool HasAvx2();
// AVX-512 F, DQ, BW and VL instructions, with the operating system saving
// the opmask registers and all 512 bits of the 32 vector registers.
bool HasAvx512();

}  // namespace layerblend::CpuFeatures
