#!/usr/bin/env bash
# The main job, on a fresh machine: installs what is missing, builds the
# library and the layerblend tool, renders the sheet of all nineteen blend
# modes and flattens the example layer stack, as OpenRaster and as a
# Photoshop document, into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$(nproc)" --target layerblend_tool
tool=build/native/tools/layerblend/layerblend
mkdir -p out
echo
"$tool" info examples/garden.ora
echo
"$tool" sheet -o out/modes.png --time
"$tool" flatten examples/garden.ora -o out/garden.png --time
echo
"$tool" info examples/garden.psd
"$tool" flatten examples/garden.psd -o out/garden-psd.png --time
echo
echo "The pictures:"
echo "  $PWD/out/modes.png   every blend mode on a built-in backdrop and source"
echo "  $PWD/out/garden.png  examples/garden.ora flattened"
echo "  $PWD/out/garden-psd.png  examples/garden.psd flattened: the same picture"
echo "More: $tool --help"
