#!/usr/bin/env bash
# The WebAssembly module and its JavaScript host: the wasm32 build and its
# binary check (no imports, exactly the table's exports, no relaxed SIMD or
# fused multiply-add), the npm package as `npm pack` sees it, the node tests
# (the committed determinism digests from JavaScript, every failure through
# the JavaScript host), and the playground page in headless Chromium
# against the native tool's output.
set -euo pipefail
source "$(dirname "$0")/require.sh"
require clang-14 clang++-14 wasm-ld llvm-objdump cmake ninja node npm chromium
cmake --preset wasm32 >/dev/null
cmake --build --preset wasm32 -j "$(nproc)"
bash tests/check_wasm_module.sh build/wasm32/src/layerblend.wasm build/wasm32/src/expected_exports.txt
cp build/wasm32/src/layerblend.wasm web/layerblend.wasm
# The public header's record layouts hold for 32-bit pointers too, in C and C++.
for lang in c c++; do
  echo '#include <layerblend/layerblend.h>' |
    clang-14 --target=wasm32 -x "$lang" -ffreestanding -fsyntax-only -Wall -Werror -Iinclude -
done

# The browser test compares with the native tool (the native stage builds
# it; this builds only what is missing when the stage runs alone).
if [ ! -f build/native/build.ninja ]; then
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build/native --target layerblend_tool layerblend -j "$(nproc)"

cd web
# puppeteer-core from package-lock.json; it downloads no browser.
npm ci --no-audit --no-fund --loglevel=error
# npm accepts the package, and it carries the module and the API.
npm pack --dry-run --json | node -e '
  const [pack] = JSON.parse(require("fs").readFileSync(0, "utf8"));
  const files = pack.files.map((f) => f.path);
  for (const f of ["layerblend.wasm", "src/layerblend.js", "src/host.js", "index.html"])
    if (!files.includes(f)) { console.error(`npm pack leaves out ${f}`); process.exit(1); }
  console.log(`npm pack: ${pack.filename}, ${files.length} files, ${pack.size} bytes`);'

node --test test/*.test.mjs
LAYERBLEND_TOOL=../build/native/tools/layerblend/layerblend node --test browser-test/*.test.mjs
