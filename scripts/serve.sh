#!/usr/bin/env bash
# Builds the WebAssembly module if needed and serves the viewer page
# (web/index.html) on 127.0.0.1; prints the address. A port may be given
# (default 8737).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/wasm32/src/layerblend.wasm ]; then
  cmake --preset wasm32 >/dev/null
  cmake --build --preset wasm32
fi
cp build/wasm32/src/layerblend.wasm web/layerblend.wasm
exec node web/tools/serve.mjs "${1:-8737}"
