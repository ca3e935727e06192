#!/usr/bin/env bash
# The Windows DLLs, Arm64 (the shipping target) and x64, cross-built with
# clang and lld-link and checked with LLVM's tools: machine, no entry point,
# no imports, exactly the table's exports, unwind tables, no fused
# multiply-add. The x64 DLL is also loaded under Wine by a small host that
# finds entries through GetProcAddress by their exact names and checks the
# committed determinism digests of every entry, with the stand-in host.
# The C# host's call frame DLLs are checked too (machine, no imports, their
# five exports), and the x64 one runs a succeeding call, a failing one and a
# refused one through it under Wine, from a small C host.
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
  frame="build/$preset/csharp/native/layerblend_callframe.dll"
  llvm-readobj --file-headers "$frame" | grep -q "IMAGE_FILE_MACHINE_${target##*:}" ||
    { echo "$frame: not a ${target##*:} image" >&2; exit 1; }
  if llvm-readobj --coff-imports "$frame" | grep -qE '^\s*(Import|DelayImport) \{'; then
    echo "$frame imports a library" >&2; exit 1
  fi
  exports=$(llvm-readobj --coff-exports "$frame" | awk '/Name: ./{print $2}' | sort | tr '\n' ' ')
  [ "$exports" = "lbh_call lbh_mark_raised lbh_resolver lbh_service lbh_set_services " ] ||
    { echo "$frame exports: $exports" >&2; exit 1; }
  echo "$frame: ${target##*:}, no imports, exports $exports"
done

cd build/windows-x64
x86_64-w64-mingw32-g++-posix -O2 -static -std=c++20 -Wall -ffp-contract=off \
  -I../../include -I../../tests -I../../hostsim \
  ../../tests/windows/wine_loader.cpp ../../hostsim/host.cpp -o wine_loader.exe
x86_64-w64-mingw32-gcc-posix -O2 -static -std=c11 -Wall -Wextra -Werror \
  -I../../include -Icsharp/native/generated ../../csharp/native/frame_host_test.c -o frame_host_test.exe
# The first run creates the Wine prefix (a few seconds); later runs reuse it.
WINEDEBUG=-all WINEPREFIX="$PWD/wine-prefix" /usr/lib/wine/wine64 wine_loader.exe \
  src/layerblend.dll src/expected_exports.txt
WINEDEBUG=-all WINEPREFIX="$PWD/wine-prefix" /usr/lib/wine/wine64 frame_host_test.exe \
  csharp/native/layerblend_callframe.dll src/layerblend.dll
