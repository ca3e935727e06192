# Sourced by the binary checks: the one description of a fused multiply-add
# in a disassembly, for every instruction set the library is built for.
#   x86: FMA3 (vfmadd132ps .. vfnmsub231sd, vfmaddsub/vfmsubadd), FMA4
#        (vfmaddps), the AVX-512 forms of the same mnemonics on zmm, with
#        broadcast or rounding operands, AVX512-FP16 (..ph, ..sh, the
#        complex vfmaddcph/vfcmaddcph) and AVX512-4FMAPS (v4fmaddps);
#   Arm: fmadd, fmsub, fnmadd, fnmsub, fmla, fmls (also the widening
#        fmlal/fmlsl and bfmlalb/t) and SVE's fmad, fmsb, fnmad, fnmsb,
#        fnmla, fnmls.
LAYERBLEND_FUSED_PATTERN='\b(v4?fn?m(add|sub)(sub|add)?([0-9]{3})?[ps][sdh]|vfc?maddc[ps]h|b?fn?ml[as](l2?|l[bt])?|fn?m(add|sub|ad|sb))\b'

# count_fused OBJDUMP FILE: the number of fused instructions in FILE's code.
count_fused() {
  "$1" -d --no-show-raw-insn "$2" | grep -cE "$LAYERBLEND_FUSED_PATTERN" || true
}
