#!/usr/bin/env bash
# Times layerblend.dask.flatten_bands on a LocalCluster of one worker
# process and of two (one thread each) against `layerblend flatten` at one
# and two threads (python/bench/bench_bands.py), every file checked against
# the command line's, on the big documents of bench/make_big_documents.py
# (psb16k-rle by default; made once in build/big-docs, or at N x N pixels
# in build/big-docs-N with --size N).
#
#   bash scripts/bench_dask.sh [--rounds N] [--bands N,N...] [--size N] [NAME ...]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=3 bands="" size="" names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --bands) bands=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    *) names+=("$1"); shift ;;
  esac
done
bash scripts/deps.sh
cmake -S . -B build/python -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAYERBLEND_PYTHON=ON \
  -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build/python -j "$(nproc)" --target layerblend_python layerblend_tool
dir=build/big-docs${size:+-$size}
mkdir -p "$dir"
documents=()
for n in "${names[@]:-psb16k-rle}"; do
  case "$n" in
    psb*) file="$dir/$n.psb" ;;
    ora*) file="$dir/$n.ora" ;;
    *) echo "unknown document $n" >&2; exit 2 ;;
  esac
  [ -f "$file" ] || python3 bench/make_big_documents.py "$dir" ${size:+--size "$size"} "$n"
  documents+=("$file")
done
lscpu | grep -E '^Model name' || true
echo "instruction sets: $(grep -o -E 'avx512[_a-z0-9]*|avx2' /proc/cpuinfo | sort -u | tr '\n' ' ')"
PYTHONPATH=build/python/python LAYERBLEND_LIBRARY= /usr/bin/python3 python/bench/bench_bands.py \
  --tool build/python/tools/layerblend/layerblend --rounds "$rounds" --bands "$bands" "${documents[@]}"
