#!/usr/bin/env bash
# The WebAssembly module and its JavaScript host: the wasm32 build and its
# binary check (no imports, exactly the table's exports, no relaxed SIMD or
# fused multiply-add), the node tests (the committed determinism digests
# from JavaScript, every failure through the JavaScript host, the API's
# checks, the document library against the native tool on every example
# and generated case, the package and its types), and the viewer page in
# headless Chromium against the native tool's output.
set -euo pipefail
source "$(dirname "$0")/require.sh"
require clang-14 clang++-14 wasm-ld llvm-objdump cmake ninja node npm chromium python3
cmake --preset wasm32 >/dev/null
cmake --build --preset wasm32 -j "$(nproc)"
bash tests/check_wasm_module.sh build/wasm32/src/layerblend.wasm build/wasm32/src/expected_exports.txt
cp build/wasm32/src/layerblend.wasm web/layerblend.wasm
# The public header's record layouts hold for 32-bit pointers too, in C and C++.
for lang in c c++; do
  echo '#include <layerblend/layerblend.h>' |
    clang-14 --target=wasm32 -x "$lang" -ffreestanding -fsyntax-only -Wall -Werror -Iinclude -
done

# The node and browser tests compare with the native tool (the native stage
# builds it; this builds only what is missing when the stage runs alone).
if [ ! -f build/native/build.ninja ]; then
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build/native --target layerblend_tool layerblend -j "$(nproc)"

cd web
# puppeteer-core and typescript from package-lock.json; nothing downloads a
# browser.
npm ci --no-audit --no-fund --loglevel=error
export LAYERBLEND_TOOL=../build/native/tools/layerblend/layerblend
node --test test/*.test.mjs
node --test browser-test/*.test.mjs
