#!/usr/bin/env bash
# Estimates cycles per pixel of one 4-lane group of Normal, Multiply and Hue
# (bench/mca_kernels.cpp) with llvm-mca: NEON on a Neoverse N1 model
# (llvm-mca-14, which models that core with its Cortex-A57 tables) and on a
# Cortex-X2 model (llvm-mca-16, its Neoverse N2 tables), SSE4.1 on Zen 3
# (llvm-mca-14). An estimate of the arithmetic alone: every load hits the
# cache, the row's loop and shortcuts are left out, and Hue's two ClipColor
# steps, which a group skips when no lane needs them, are counted as run.
# llvm-mca-16 comes with Debian's llvm-16 package (apt-get install llvm-16).
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in clang++-14 llvm-mca-14 llvm-mca-16; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (llvm-mca-16: apt-get install llvm-16)" >&2; exit 1; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
flags=(-O2 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -ffp-contract=off -fno-math-errno -fwrapv
       -Isrc -Iinclude -S bench/mca_kernels.cpp)
clang++-14 --target=aarch64-linux-gnu "${flags[@]}" -o "$out/neon.s"
clang++-14 --target=x86_64-linux-gnu -msse4.1 "${flags[@]}" -o "$out/sse41.s"
# The instructions of one function, without directives, labels and return.
body() {
  awk -v f="$2" '$0 ~ "^"f":" {on=1; next} on && /^\.Lfunc_end/ {exit}
    on && !/^[ \t]*[.#\/]/ && !/^[.A-Za-z0-9_]+:/ && !/^[ \t]*(ret|retq)([ \t]|$)/ {print}' "$1"
}
# Cycles per pixel: total cycles of 400 iterations of a 4-pixel group.
perpixel() {
  "$1" -mtriple="$2" -mcpu="$3" -iterations=400 "$4" 2>/dev/null | awk '/Total Cycles/ {printf "%.1f", $3 / 1600}'
}
printf "%-9s %16s %16s %14s\n" mode "NEON Neoverse-N1" "NEON Cortex-X2" "SSE4.1 Zen 3"
for mode in Normal Multiply Hue; do
  body "$out/neon.s" "${mode}Group" >"$out/neon_$mode.s"
  body "$out/sse41.s" "${mode}Group" >"$out/sse41_$mode.s"
  printf "%-9s %16s %16s %14s\n" "$mode" "$(perpixel llvm-mca-14 aarch64 neoverse-n1 "$out/neon_$mode.s")" \
    "$(perpixel llvm-mca-16 aarch64 cortex-x2 "$out/neon_$mode.s")" \
    "$(perpixel llvm-mca-14 x86_64 znver3 "$out/sse41_$mode.s")"
done
