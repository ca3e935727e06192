#!/usr/bin/env bash
# The fused-instruction pattern against disassembly lines of every form it
# must find, and of the unfused neighbours it must leave alone (a pattern
# that matched nothing would pass every binary check).
set -euo pipefail
source "$(dirname "$0")/fused_instructions.sh"
fused=(
  'vfmadd213ps %ymm2, %ymm1, %ymm0' 'vfmadd231ss %xmm2, %xmm1, %xmm0' 'vfnmadd132sd %xmm1, %xmm2, %xmm3'
  'vfmsub213pd %xmm1, %xmm2, %xmm3' 'vfnmsub231ps %ymm1, %ymm2, %ymm3' 'vfmaddsub132ps %ymm1, %ymm2, %ymm3'
  'vfmsubadd231pd %ymm1, %ymm2, %ymm3' 'vfmadd213ps %zmm2, %zmm1, %zmm0'
  'vfmadd231ps 0x40(%rip){1to16}, %zmm1, %zmm0' 'vfnmadd213ps {rn-sae}, %zmm2, %zmm1, %zmm0'
  'vfmadd132ps %zmm2, %zmm1, %zmm0 {%k1}' 'vfmaddps %xmm3, %xmm2, %xmm1, %xmm0' 'v4fmaddps (%rax), %zmm4, %zmm0'
  'vfmadd213ph %zmm2, %zmm1, %zmm0' 'vfmaddcph %zmm2, %zmm1, %zmm0' 'vfcmaddcph %zmm2, %zmm1, %zmm0'
  'vfmadd231sh %xmm2, %xmm1, %xmm0'
  'fmadd s0, s1, s2, s3' 'fmsub d0, d1, d2, d3' 'fnmadd s0, s1, s2, s3' 'fnmsub s0, s1, s2, s3'
  'fmla v0.4s, v1.4s, v2.4s' 'fmls v0.4s, v1.4s, v2.s[1]' 'fmlal v0.4s, v1.4h, v2.4h' 'fmlsl2 v0.4s, v1.4h, v2.4h'
  'bfmlalb v0.4s, v1.8h, v2.8h' 'fmad z0.s, p0/m, z1.s, z2.s' 'fnmls z0.s, p0/m, z1.s, z2.s'
)
plain=(
  'vmulps %zmm1, %zmm2, %zmm3' 'vaddps %zmm1, %zmm2, %zmm3' 'vdivps %zmm1, %zmm2, %zmm3' 'vsubss %xmm1, %xmm2, %xmm3'
  'vfpclassps $0x1, %zmm1, %k1' 'vfixupimmps $0x0, %zmm1, %zmm2, %zmm3' 'vpmaddwd %zmm1, %zmm2, %zmm3'
  'vpmadd52luq %zmm1, %zmm2, %zmm3' 'vpternlogd $0xca, %zmm1, %zmm2, %zmm3' 'vcvttps2dq %zmm1, %zmm2'
  'fmul s0, s1, s2' 'fadd v0.4s, v1.4s, v2.4s' 'fmov s0, #1.0' 'fmax s0, s1, s2' 'fmaxnm s0, s1, s2' 'fsub s0, s1, s2'
  'mla v0.4s, v1.4s, v2.4s' 'madd w0, w1, w2, w3' 'msub x0, x1, x2, x3'
)
fail=0
for line in "${fused[@]}"; do
  grep -qE "$LAYERBLEND_FUSED_PATTERN" <<<"$line" || { echo "missed fused: $line"; fail=1; }
done
for line in "${plain[@]}"; do
  ! grep -qE "$LAYERBLEND_FUSED_PATTERN" <<<"$line" || { echo "flagged unfused: $line"; fail=1; }
done
[ "$fail" = 0 ] && echo "ok: ${#fused[@]} fused forms found, ${#plain[@]} unfused ones left alone"
exit $fail
