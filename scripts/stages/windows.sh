#!/usr/bin/env bash
# The Windows DLLs, Arm64 (the shipping target) and x64, cross-built with
# clang and lld-link and checked with LLVM's tools: machine, no entry point,
# no imports, exactly the table's exports, unwind tables, no fused
# multiply-add. The x64 DLL is also loaded under Wine by a small host that
# finds entries through GetProcAddress by their exact names and checks the
# committed determinism digests of every entry, with the stand-in host.
set -euo pipefail
source "$(dirname "$0")/require.sh"
require clang-14 clang++-14 lld-link llvm-readobj llvm-objdump cmake ninja \
        x86_64-w64-mingw32-g++-posix /usr/lib/wine/wine64
for target in arm64:ARM64 x64:AMD64; do
  preset=windows-${target%%:*}
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  bash tests/check_dll_library.sh "build/$preset/src/layerblend.dll" \
       "build/$preset/src/expected_exports.txt" "${target##*:}"
done

cd build/windows-x64
x86_64-w64-mingw32-g++-posix -O2 -static -std=c++20 -Wall -ffp-contract=off \
  -I../../include -I../../tests -I../../hostsim \
  ../../tests/windows/wine_loader.cpp ../../hostsim/host.cpp -o wine_loader.exe
# The first run creates the Wine prefix (a few seconds); later runs reuse it.
WINEDEBUG=-all WINEPREFIX="$PWD/wine-prefix" /usr/lib/wine/wine64 wine_loader.exe \
  src/layerblend.dll src/expected_exports.txt
