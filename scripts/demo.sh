#!/usr/bin/env bash
# Builds the library and runs the example host through its exported boundary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$(nproc)" --target blend_demo
./build/native/examples/blend_demo
