#!/usr/bin/env bash
# Times the Python package against the same calls from C++ and against
# `layerblend flatten` (python/bench/bench_python.py), on the 8-layer
# 4096 x 4096 benchmark stack of bench/make_flatten_stacks.py.
#
#   bash scripts/bench_python.sh [--rounds N] [--size PIXELS] [--stack STACK]
#
# --size is the side of the blended pictures (default 2048), --stack the
# document flattened (default the benchmark stack, made once).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/python -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAYERBLEND_PYTHON=ON \
  -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build/python -j "$(nproc)" --target layerblend_python layerblend_tool python_blend_bench
stack=(--stack build/bench-stacks/layers8.ora)
if [[ " $* " == *" --stack "* ]]; then
  stack=()
else
  mkdir -p build/bench-stacks
  [ -f build/bench-stacks/layers8.ora ] || python3 bench/make_flatten_stacks.py build/bench-stacks layers8
fi
lscpu | grep -E '^Model name' || true
echo "instruction sets: $(grep -o -E 'avx512[_a-z0-9]*|avx2' /proc/cpuinfo | sort -u | tr '\n' ' ')"
PYTHONPATH=build/python/python LAYERBLEND_LIBRARY= /usr/bin/python3 python/bench/bench_python.py \
  --native build/python/python/python_blend_bench --tool build/python/tools/layerblend/layerblend \
  "${stack[@]}" "$@"
