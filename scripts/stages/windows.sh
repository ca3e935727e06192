#!/usr/bin/env bash
# The Windows DLLs, Arm64 (the shipping target) and x64, cross-built with
# clang and lld-link and checked with LLVM's tools: machine, no entry point,
# no imports, exactly the table's exports, unwind tables, no fused
# multiply-add.
set -euo pipefail
source "$(dirname "$0")/require.sh"
require clang-14 clang++-14 lld-link llvm-readobj llvm-objdump cmake ninja
for target in arm64:ARM64 x64:AMD64; do
  preset=windows-${target%%:*}
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  bash tests/check_dll_library.sh "build/$preset/src/layerblend.dll" \
       "build/$preset/src/expected_exports.txt" "${target##*:}"
done
